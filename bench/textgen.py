"""The deterministic test texts: numbered lines of mixed Japanese and ASCII,
short enough to fit the printable width at 16 pt without wrapping
(`lines`), and lines of up to 100 characters of Japanese runs and English
words, most of them wider than the printable width (`long_lines`)."""

import sys

JAPANESE = ["印刷", "設定", "用紙", "文書", "テスト", "プリンタ", "日本語", "縦書き", "横書き",
            "余白", "ページ", "行", "明朝", "ゴシック", "吾輩は猫である", "名前はまだ無い",
            "東京都", "大阪府", "株式会社", "請求書", "見積書", "納品書", "ありがとう",
            "ございます", "よろしく", "お願いします", "全角", "半角", "カタカナ", "ひらがな"]
ASCII = ["printer", "settings", "A4", "Letter", "copies=2", "duplex", "tray 1", "page",
         "zmSetPrinter1", "600 dpi", "OK", "(c) 2024", "x", "#42", "user@example.com",
         "v1.2.3", "TEST", "Hello,", "world.", "line"]


class Lcg:
    """A small fixed generator, so the text is the same on every Python."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self, n):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) % n


def lines(count, seed=20240601):
    rng = Lcg(seed)
    out = []
    for i in range(count):
        parts = ["%05d" % (i + 1)]
        width = 3  # in full-width cells, the number counts as three
        while True:
            if rng.next(2):
                w = JAPANESE[rng.next(len(JAPANESE))]
                cost = len(w)
            else:
                w = ASCII[rng.next(len(ASCII))]
                cost = (len(w) + 1) / 2
            if width + cost > 24 or (len(parts) > 3 and rng.next(4) == 0):
                break
            parts.append(w)
            width += cost + 0.5
        out.append(" ".join(parts))
    return out


def long_lines(count, seed=20240607):
    """Japanese written as Japanese is (words run together, no spaces) with
    English words between spaces; each line is cut at a length drawn from 20
    to 100 characters. At 16 pt about 30 full-width or 60 ASCII characters
    fit the printable width of A4, so most lines need two or three lines."""
    rng = Lcg(seed)
    out = []
    for i in range(count):
        limit = 20 + rng.next(81)
        text = "%05d " % (i + 1)
        while len(text) < limit:
            if rng.next(2):
                text += "".join(JAPANESE[rng.next(len(JAPANESE))] for _ in range(1 + rng.next(4)))
            else:
                text += ("" if text.endswith(" ") else " ") + ASCII[rng.next(len(ASCII))] + " "
        out.append(text[:limit].rstrip())
    return out


def half_wrapped(count):
    """Every other line short (as `lines`), the others long: 70 to 100
    characters, most of them wider than the printable width."""
    short = lines((count + 1) // 2)
    rng = Lcg(20240611)
    out = []
    for i in range(count):
        if i % 2 == 0:
            out.append(short[i // 2])
            continue
        limit = 70 + rng.next(31)
        text = "%05d " % (i + 1)
        while len(text) < limit:
            if rng.next(2):
                text += "".join(JAPANESE[rng.next(len(JAPANESE))] for _ in range(1 + rng.next(4)))
            else:
                text += ("" if text.endswith(" ") else " ") + ASCII[rng.next(len(ASCII))] + " "
        out.append(text[:limit].rstrip())
    return out


def write_lines(path, text_lines):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        for line in text_lines:
            f.write(line + "\n")


def write(path, count, seed=20240601, long=False):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        for line in (long_lines(count) if long else lines(count, seed)):
            f.write(line + "\n")


if __name__ == "__main__":
    write(sys.argv[1], int(sys.argv[2]), long=len(sys.argv) > 3 and sys.argv[3] == "--long")
