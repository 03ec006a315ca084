#!/usr/bin/python3
"""python3-pefile's view of a Windows executable, for the tests of our reader.

pe_oracle.py list FILE      every resource: TYPE<TAB>NAME<TAB>LANG<TAB>OFFSET<TAB>SIZE,
                            then "warnings N"; or "error TEXT" when pefile refuses
pe_oracle.py offsets FILE   KEY=VALUE lines: where the fields a test edits lie
"""
import sys

import pefile


def shown(pe, rsrc, entry):
    """A type or a name as our reader shows it: the id, or the name escaped."""
    if entry.name is None:
        return str(entry.id)
    at = rsrc + entry.struct.NameOffset
    data = pe.__data__
    units = data[at] | data[at + 1] << 8
    codes = [data[at + 2 + 2 * i] | data[at + 3 + 2 * i] << 8 for i in range(units)]
    out, i = "", 0
    while i < len(codes):
        c = codes[i]
        if 0xD800 <= c <= 0xDBFF and i + 1 < len(codes) and 0xDC00 <= codes[i + 1] <= 0xDFFF:
            out += chr(0x10000 + ((c - 0xD800) << 10) + (codes[i + 1] - 0xDC00))
            i += 2
            continue
        if chr(c) in "%\\/" or c < 0x20 or 0x7F <= c <= 0x9F:
            out += "%%%02X" % c
        elif 0xD800 <= c <= 0xDFFF:
            out += "%%u%04X" % c
        else:
            out += chr(c)
        i += 1
    return out


def listing(path):
    try:
        pe = pefile.PE(path)
    except pefile.PEFormatError as e:
        print("error", e)
        return
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    rsrc = pe.get_offset_from_rva(pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress) if root else 0
    for t in root.entries if root else []:
        for n in t.directory.entries if hasattr(t, "directory") else []:
            for l in n.directory.entries if hasattr(n, "directory") else []:
                if not hasattr(l, "data"):
                    continue
                s = l.data.struct
                print("%s\t%s\t%d\t%d\t%d" % (shown(pe, rsrc, t), shown(pe, rsrc, n), l.id, pe.get_offset_from_rva(s.OffsetToData), s.Size))
    print("warnings", len(pe.get_warnings()))


def offsets(path):
    pe = pefile.PE(path)
    out = {
        "lfanew": pe.DOS_HEADER.e_lfanew,
        "sections_count_at": pe.FILE_HEADER.get_file_offset() + 2,
        "magic_at": pe.OPTIONAL_HEADER.get_file_offset(),
        "directory_count_at": pe.OPTIONAL_HEADER.get_field_absolute_offset("NumberOfRvaAndSizes"),
        "resource_directory_at": pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].get_file_offset(),
        "section_table_at": pe.sections[0].get_file_offset(),
        "sections": len(pe.sections),
    }
    for i, s in enumerate(pe.sections):
        out["section%d_at" % i] = s.get_file_offset()
        out["section%d_raw" % i] = s.PointerToRawData
    root = pe.DIRECTORY_ENTRY_RESOURCE
    out["root_at"] = root.struct.get_file_offset()
    rsrc = pe.get_offset_from_rva(pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress)
    out["rsrc_at"] = rsrc
    out["rsrc_rva"] = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress
    for sec in pe.sections:
        if sec.contains_rva(out["rsrc_rva"]):
            out["rsrc_room"] = sec.PointerToRawData + sec.SizeOfRawData - rsrc
    # The first type with a name (DATA), and the first with an id.
    for t in root.entries:
        key = "named" if t.name is not None else "id"
        if key + "_type_entry_at" in out:
            continue
        out[key + "_type_entry_at"] = t.struct.get_file_offset()
        if t.name is not None:
            out["named_type_name_at"] = rsrc + t.struct.NameOffset
        n = t.directory.entries[0]
        out[key + "_name_entry_at"] = n.struct.get_file_offset()
        out[key + "_name_directory_at"] = t.directory.struct.get_file_offset()
        l = n.directory.entries[0]
        out[key + "_language_entry_at"] = l.struct.get_file_offset()
        out[key + "_language_directory_at"] = n.directory.struct.get_file_offset()
        out[key + "_data_entry_at"] = l.data.struct.get_file_offset()
    for k, v in out.items():
        print("%s=%d" % (k, v))


if __name__ == "__main__":
    {"list": listing, "offsets": offsets}[sys.argv[1]](sys.argv[2])
