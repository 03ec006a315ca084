#!/usr/bin/env python3
"""Writes the page-turn book source and the same pages as plain files.

make_pages.py SRC FILES: SRC gets pages/P1..P6.htm, package/settings.ini,
bookid.txt and advblock.ini; FILES gets small1/2.htm, medium1/2.htm and
large1/2.htm. P1/P2 are about 50 KB, P5/P6 about 2 MB, P3/P4 about 5 MB of
windows-1251 text with the reader's-name placeholder in every paragraph.
Every page begins with its heading (the block the benchmark watches for),
then <a id="next"> to its partner and links to the first page of each size
(#to-small, #to-medium, #to-large).
"""
import os
import sys

PARA = ("<p>Страница книги для <VlxUser>: текст абзаца, который повторяется, "
        "чтобы страница набрала нужный размер. Съешь же ещё этих мягких "
        "французских булок да выпей чаю.</p>\r\n")

KB50, MB2, MB5 = 50 * 1024, 2 * 1024 * 1024, 5 * 1024 * 1024

# name: (heading, size, partner); the first of each pair opens its size.
BOOK = {
    "P1": ("Малая страница, первая", KB50, "P2"),
    "P2": ("Вторая малая страница", KB50, "P1"),
    "P5": ("Средняя страница, первая", MB2, "P6"),
    "P6": ("Вторая средняя страница", MB2, "P5"),
    "P3": ("Большая страница, первая", MB5, "P4"),
    "P4": ("Вторая большая страница", MB5, "P3"),
}
FILES = {"P1": "small1.htm", "P2": "small2.htm", "P5": "medium1.htm",
         "P6": "medium2.htm", "P3": "large1.htm", "P4": "large2.htm"}
FIRST = {"small": "P1", "medium": "P5", "large": "P3"}


def page(name, target):
    title, size, partner = BOOK[name]
    links = f'<a id="next" href="{target(partner)}">дальше</a>' + "".join(
        f' <a id="to-{kind}" href="{target(first)}">{kind}</a>' for kind, first in FIRST.items())
    head = ('<html>\r\n<head>\r\n<meta http-equiv="Content-Type" '
            'content="text/html; charset=windows-1251">\r\n'
            f'<title>{title}</title>\r\n</head>\r\n<body>\r\n<h1>{title}</h1>\r\n<p>{links}</p>\r\n')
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
    for name in BOOK:
        with open(os.path.join(src, "pages", name + ".htm"), "wb") as f:
            f.write(page(name, lambda p: p.lower()).encode("cp1251"))
        with open(os.path.join(files, FILES[name]), "wb") as f:
            # The reader fills in the name; the plain file has it already.
            text = page(name, lambda p: FILES[p]).replace("<VlxUser>", "Не задано")
            f.write(text.encode("cp1251"))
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
