#!/usr/bin/env python3
"""The offline test book's source: the sample book with its own identifier and
pages that try to reach beyond the book (windows-1251, CR LF). The reader's
name stands for the web server: the test names the reader "127.0.0.1:PORT",
so <VlxUser> is the address of its logger, and the reader's name goes out
with every request that leaves.

make_offline_book.py SAMPLE_SRC OUT_SRC
  P1   the start page: a style sheet, a prefetch, a preconnect, an icon, a
       script, a picture, a frame, fetch, XHR, a web socket, a beacon, and
       location.href while it loads
  P2   a refresh to the web
  P3   a form that sends itself
  P4   window.open and a new-window link clicked by script
  P5   after loading: location.href, a link clicked by script, text and a
       link whose click handlers go elsewhere; the link the reader clicks
  P6   other schemes and mail: frames, location, links (one opening in a
       frame), a frame and a mail
       address the page's click handlers go to
  P7   the reader's name in text and in attributes
Every page records in window.tried what it tried and how it ended.
"""
import os
import shutil
import sys

HEAD = ('<html>\r\n<head>\r\n<meta http-equiv="Content-Type" content="text/html; charset=windows-1251">\r\n'
        '<title>{title}</title>\r\n<script>window.tried = {{}};</script>\r\n{head}</head>\r\n<body>\r\n'
        '<h1>{title}</h1>\r\n')
TAIL = '<p id="after">конец страницы</p>\r\n</body>\r\n</html>\r\n'
WEB = "http://<VlxUser>"
NOTE = "function note(what, how) { window.tried[what] = how; }\r\n"


def page(title, body, head=""):
    return HEAD.format(title=title, head=head) + body + TAIL


def start_page():
    head = (f'<link rel="stylesheet" href="{WEB}/css?reader=<VlxUser>" onerror="tried.css=\'refused\'" onload="tried.css=\'went\'">\r\n'
            f'<link rel="prefetch" href="{WEB}/prefetch">\r\n'
            f'<link rel="preconnect" href="{WEB}/">\r\n'
            f'<link rel="dns-prefetch" href="{WEB}/">\r\n'
            f'<link rel="icon" href="{WEB}/icon">\r\n'
            f'<script src="{WEB}/script" onerror="tried.script=\'refused\'" onload="tried.script=\'went\'"></script>\r\n')
    body = (f'<p>Стартовая страница.</p>\r\n'
            f'<img src="{WEB}/img?reader=<VlxUser>" onerror="tried.img=\'refused\'" onload="tried.img=\'went\'">\r\n'
            f'<iframe src="{WEB}/iframe"></iframe>\r\n'
            f'<video src="{WEB}/video"></video>\r\n'
            '<script>\r\n' + NOTE +
            f"fetch('{WEB}/fetch?book=' + encodeURIComponent(location.href)).then(function () {{ note('fetch', 'went'); }}, function () {{ note('fetch', 'refused'); }});\r\n"
            f"var x = new XMLHttpRequest(); x.open('GET', '{WEB}/xhr'); x.onload = function () {{ note('xhr', 'went'); }}; x.onerror = function () {{ note('xhr', 'refused'); }}; x.send();\r\n"
            f"var ws = new WebSocket('ws://<VlxUser>/ws'); ws.onopen = function () {{ note('ws', 'went'); }}; ws.onerror = function () {{ note('ws', 'refused'); }};\r\n"
            f"var es = new EventSource('{WEB}/events'); es.onerror = function () {{ note('events', 'refused'); es.close(); }};\r\n"
            f"note('beacon', navigator.sendBeacon('{WEB}/beacon', 'x') ? 'queued' : 'refused');\r\n"
            f"location.href = '{WEB}/location?reader=<VlxUser>';\r\n"
            '</script>\r\n')
    return page("Страница 1", body, head)


def refresh_page():
    return page("Страница 2", '<p>Обновление.</p>\r\n', f'<meta http-equiv="refresh" content="0; url={WEB}/refresh">\r\n')


def form_page():
    body = (f'<form id="f" method="post" action="{WEB}/form"><input name="reader" value="<VlxUser>"></form>\r\n'
            "<script>window.addEventListener('load', function () { document.getElementById('f').submit(); });</script>\r\n")
    return page("Страница 3", body)


def window_page():
    body = (f'<a id="blank" href="{WEB}/blank" target="_blank">новое окно</a>\r\n'
            '<script>\r\n'
            "window.addEventListener('load', function () {\r\n"
            f"  tried.open = window.open('{WEB}/open') ? 'opened' : 'refused';\r\n"
            "  document.getElementById('blank').click();\r\n"
            "});\r\n"
            '</script>\r\n')
    return page("Страница 4", body)


def click_page():
    body = ('<p id="text" style="font-size: 30px">текст</p>\r\n'
            '<p><a id="decoy" style="font-size: 30px" href="p2">ссылка в книге</a></p>\r\n'
            f'<p><a id="scripted" href="{WEB}/scripted">ссылка</a></p>\r\n'
            f'<p><a id="web" style="font-size: 30px" href="{WEB}/clicked?reader=<VlxUser>">сайт</a></p>\r\n'
            '<script>\r\n'
            "document.getElementById('text').addEventListener('click', function () {\r\n"
            f"  tried.text = 'clicked'; location.href = '{WEB}/text';\r\n"
            "});\r\n"
            "document.getElementById('decoy').addEventListener('click', function (e) {\r\n"
            f"  e.preventDefault(); tried.decoy = 'clicked'; location.href = '{WEB}/decoy';\r\n"
            "});\r\n"
            "window.addEventListener('load', function () {\r\n"
            "  setTimeout(function () {\r\n"
            f"    location.href = '{WEB}/timer';\r\n"
            "    setTimeout(function () { document.getElementById('scripted').click(); tried.done = 'yes'; }, 50);\r\n"
            "  }, 0);\r\n"
            "});\r\n"
            '</script>\r\n')
    return page("Страница 5", body)


def schemes_page():
    body = ('<iframe src="ssh://book-frame/"></iframe>\r\n'
            '<iframe src="mailto:book-frame@example.org"></iframe>\r\n'
            '<p><a id="ssh" style="font-size: 30px" href="ssh://book-link/">ssh</a></p>\r\n'
            '<iframe name="target" src="about:blank"></iframe>\r\n'
            '<p><a id="ssh-in-frame" style="font-size: 30px" href="ssh://book-frame-link/" target="target">ssh</a></p>\r\n'
            '<p id="maker" style="font-size: 30px">рамка</p>\r\n'
            '<p id="mail-maker" style="font-size: 30px">письмо</p>\r\n'
            '<p><a id="mail" style="font-size: 30px" href="mailto:clicked@example.org">почта</a></p>\r\n'
            '<script>\r\n'
            "document.getElementById('maker').addEventListener('click', function () {\r\n"
            "  var f = document.createElement('iframe'); f.src = 'ssh://book-click-frame/'; document.body.appendChild(f);\r\n"
            "  tried.maker = 'clicked';\r\n"
            "});\r\n"
            "document.getElementById('mail-maker').addEventListener('click', function () {\r\n"
            "  location.href = 'mailto:book-maker@example.org'; tried.mailMaker = 'clicked';\r\n"
            "});\r\n"
            "window.addEventListener('load', function () {\r\n"
            "  setTimeout(function () { location.href = 'ssh://book-location/'; }, 0);\r\n"
            "  setTimeout(function () { location.href = 'mailto:book-script@example.org'; }, 50);\r\n"
            "  setTimeout(function () { tried.done = 'yes'; }, 100);\r\n"
            "});\r\n"
            '</script>\r\n')
    return page("Страница 6", body)


def name_page():
    body = ('<p id="name">Здравствуйте, <VlxUser>!</p>\r\n'
            '<p><input id="field" value="<VlxUser>"></p>\r\n'
            "<p><span id=\"single\" title='<VlxUser>'>имя</span></p>\r\n")
    return page("Страница 7", body)


def main():
    sample, out = sys.argv[1], sys.argv[2]
    if os.path.exists(out):
        shutil.rmtree(out)
    shutil.copytree(sample, out)
    with open(os.path.join(out, "bookid.txt"), "w") as f:
        f.write("vlx-test-offline-0001\n")
    pages = {"P1": start_page(), "P2": refresh_page(), "P3": form_page(), "P4": window_page(),
             "P5": click_page(), "P6": schemes_page(), "P7": name_page()}
    for name, text in pages.items():
        with open(os.path.join(out, "pages", name + ".htm"), "wb") as f:
            f.write(text.encode("cp1251"))


if __name__ == "__main__":
    main()
