#!/usr/bin/env python3
"""The long-page test book's source: the sample book with its own identifier
and long pages added (windows-1251, CR LF, the placeholder in them).

make_long_book.py SAMPLE_SRC OUT_SRC
  P8   a long page: pictures and design names before and after the cut, its
       own scripts (one writes into the page), the placeholder throughout
  P9   a table that runs across the cut
  P10  formatting elements, a list, a form and a select open across the cut
  P11  a long page whose policy forbids scripts
Each has <a id="to-p2">, <a id="to-p99"> (a page the book lacks) and ends in
<p id="last">.
"""
import os
import shutil
import sys

HEAD = ('<html>\r\n<head>\r\n<meta http-equiv="Content-Type" content="text/html; charset=windows-1251">\r\n'
        '{meta}<title>{title}</title>\r\n<style>p.n {{ margin: 0 }}</style>\r\n</head>\r\n'
        '<body background="navfonpic">\r\n<h1 id="top">{title} для <VlxUser></h1>\r\n'
        '<p><a id="to-p2" href="p2">дальше</a> <a id="to-p99" href="p99">нет такой</a></p>\r\n')
TAIL = '<p id="last">Конец страницы для <VlxUser></p>\r\n</body>\r\n</html>\r\n'


def para(i):
    return f'<p class="n" id="n{i}">Абзац {i} для <VlxUser>: текст длинной страницы &laquo;как есть&raquo; &amp; ещё.</p>\r\n'


def paras(start, size):
    out, i = [], start
    while sum(len(p) for p in out) < size:
        out.append(para(i))
        i += 1
    return "".join(out), i


def long_page():
    head = HEAD.format(title="Длинная страница", meta="")
    body = ['<p><img id="first-pic" src="im000" width="80"></p>\r\n']
    text, i = paras(0, 4 * 1024)
    body.append(text)
    body.append('<script>window.early = document.querySelectorAll("p.n").length;</script>\r\n')
    text, i = paras(i, 56 * 1024)
    body.append(text)
    body.append('<p><img id="rest-pic" src="IM001" width="80"></p>\r\n'
                '<div id="design" style="height: 20px; background: url(TopFon)">.</div>\r\n'
                '<script>document.write(\'<p id="written">\' + document.querySelectorAll("p.n").length + \'</p>\');</script>\r\n')
    text, i = paras(i, 540 * 1024)
    body.append(text)
    return head + "".join(body) + TAIL


def table_page():
    head = HEAD.format(title="Таблица через разрез", meta="")
    text, i = paras(0, 30 * 1024)
    rows = "".join(f'<tr><td>строка {r}</td><td><b>жирно {r}</b> &amp; <a href="p{r % 7 + 1}">ссылка</a></td></tr>\r\n'
                   for r in range(400))
    rest, _ = paras(i, 380 * 1024)
    return head + text + '<table border="1" id="t">\r\n' + rows + '</table>\r\n' + rest + TAIL


def formatting_page():
    head = HEAD.format(title="Разметка через разрез", meta="")
    text, i = paras(0, 31 * 1024)
    mixed = ['<form id="f" action="p2"><ul id="u">\r\n']
    for k in range(120):
        mixed.append(f'<li><b><i>пункт {k}</b> хвост</i> <font color="red">цвет {k}\r\n')
    mixed.append('</ul>\r\n<select name="s">' + "".join(f'<option>{k}' for k in range(50)) + '</select></form>\r\n')
    mixed.append('<pre>\r\nпервая строка\r\n  вторая</pre>\r\n<p>&#1044;&#x44f; &nbsp; &laquo;кавычки&raquo; <br> перенос</p>\r\n')
    rest, _ = paras(i, 380 * 1024)
    return head + text + "".join(mixed) + rest + TAIL


def policy_page():
    meta = '<meta http-equiv="Content-Security-Policy" content="script-src \'none\'">\r\n'
    head = HEAD.format(title="Страница без сценариев", meta=meta)
    text, _ = paras(0, 400 * 1024)
    return head + text + TAIL


def main():
    sample, out = sys.argv[1], sys.argv[2]
    if os.path.exists(out):
        shutil.rmtree(out)
    shutil.copytree(sample, out)
    with open(os.path.join(out, "bookid.txt"), "w") as f:
        f.write("vlx-test-longpages-0001\n")
    pages = {"P8": long_page(), "P9": table_page(), "P10": formatting_page(), "P11": policy_page()}
    for name, text in pages.items():
        with open(os.path.join(out, "pages", name + ".htm"), "wb") as f:
            f.write(text.encode("cp1251"))


if __name__ == "__main__":
    main()
