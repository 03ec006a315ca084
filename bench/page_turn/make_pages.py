#!/usr/bin/env python3
"""Writes the page-turn book source and the same pages as plain files.

make_pages.py SRC FILES: SRC gets pages/P1..P4.htm, package/settings.ini,
bookid.txt and advblock.ini; FILES gets small1/2.htm and large1/2.htm.
P1/P2 are about 50 KB, P3/P4 about 5 MB; each links to its partner through
<a id="next">, and P1 and P2 to P3 through <a id="large">.
"""
import os
import sys

PARA = ("<p>Страница книги для <VlxUser>: текст абзаца, который повторяется, "
        "чтобы страница набрала нужный размер. Съешь же ещё этих мягких "
        "французских булок да выпей чаю.</p>\r\n")


def page(title, size, links):
    head = ('<html>\r\n<head>\r\n<meta http-equiv="Content-Type" '
            'content="text/html; charset=windows-1251">\r\n'
            f'<title>{title}</title>\r\n</head>\r\n<body>\r\n<h1>{title}</h1>\r\n{links}\r\n')
    tail = "</body>\r\n</html>\r\n"
    body = []
    total = len((head + tail).encode("cp1251"))
    unit = len(PARA.encode("cp1251"))
    while total + unit <= size:
        body.append(PARA)
        total += unit
    return head + "".join(body) + tail


def main():
    src, files = sys.argv[1], sys.argv[2]
    os.makedirs(os.path.join(src, "pages"), exist_ok=True)
    os.makedirs(os.path.join(src, "package"), exist_ok=True)
    os.makedirs(files, exist_ok=True)
    kb50, mb5 = 50 * 1024, 5 * 1024 * 1024
    book = {
        "P1": page("Малая 1", kb50, '<a id="next" href="p2">дальше</a> <a id="large" href="p3">большая</a>'),
        "P2": page("Малая 2", kb50, '<a id="next" href="p1">дальше</a> <a id="large" href="p3">большая</a>'),
        "P3": page("Большая 1", mb5, '<a id="next" href="p4">дальше</a>'),
        "P4": page("Большая 2", mb5, '<a id="next" href="p3">дальше</a>'),
    }
    plain = {
        "small1.htm": book["P1"].replace('href="p2"', 'href="small2.htm"').replace('href="p3"', 'href="large1.htm"'),
        "small2.htm": book["P2"].replace('href="p1"', 'href="small1.htm"').replace('href="p3"', 'href="large1.htm"'),
        "large1.htm": book["P3"].replace('href="p4"', 'href="large2.htm"'),
        "large2.htm": book["P4"].replace('href="p3"', 'href="large1.htm"'),
    }
    for name, text in book.items():
        with open(os.path.join(src, "pages", name + ".htm"), "wb") as f:
            f.write(text.encode("cp1251"))
    for name, text in plain.items():
        with open(os.path.join(files, name), "wb") as f:
            # The reader fills in the name; the plain file has it already.
            f.write(text.replace("<VlxUser>", "Не задано").encode("cp1251"))
    with open(os.path.join(src, "package", "settings.ini"), "wb") as f:
        f.write(("[Ebook]\r\nMedia=0\r\n[Colors]\r\ncol1=$00704214\r\ncol2=clWhite\r\ncol3=clYellow\r\n"
                 "[Info]\r\nProektName=Листание\r\nPhoto=0\r\n[Addons]\r\nPdfFile=0\r\nWordFile=0\r\nExcelFile=0\r\n"
                 "[Browser]\r\nLink=http://example.org/\r\nText=site\r\n").encode("cp1251"))
    with open(os.path.join(src, "advblock.ini"), "wb") as f:
        f.write("[Rebrand]\r\nZagolovok=Листание страниц\r\n".encode("cp1251"))
    with open(os.path.join(src, "bookid.txt"), "w") as f:
        f.write("vlx-bench-pageturn\n")


if __name__ == "__main__":
    main()
