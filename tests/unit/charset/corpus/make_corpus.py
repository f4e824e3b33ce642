#!/usr/bin/python3
"""Makes the corpus of short office-like texts that the code page guess is measured on: one
text a line, UTF-8, each of 5-60 characters, written from the words of Debian's packaged word
lists. Run again, it writes the same files (fixed seed) where the same lists are installed:

  apt-get install mecab-ipadic skkdic naist-jdic wfrench wngerman wspanish witalian wportuguese
  tests/unit/charset/corpus/make_corpus.py

cp932.txt: Japanese, with Latin words, digits and product names, all of it in CP932.
windows-1252.txt: French, German, Spanish, Italian and Portuguese, all of it in Windows-1252,
each text holding at least one character beyond ASCII.
utf-8.txt: both kinds, and characters neither code page holds; each beyond ASCII somewhere.
"""

import os
import random
import re
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
TEXTS = 10000
SEED = 20270104

PRODUCTS = [
    "iPhone", "iPad", "USB", "USB-C", "HDMI", "Wi-Fi", "LAN", "PC", "Mac", "Windows", "Excel",
    "Word", "PowerPoint", "Outlook", "Teams", "Zoom", "SQLite", "DB", "CPU", "GPU", "SSD",
    "HDD", "PDF", "CSV", "OS", "VPN", "IP", "URL", "API", "Android", "Linux", "Office",
    "Bluetooth", "QR", "ID", "OK", "NG", "FAX", "TEL", "Eメール", "A4", "B5", "Ver.2",
    "Python", "Java", "Chrome", "Edge", "Slack", "Gmail", "LINE", "Amazon", "Google",
]
UNITS_JA = ["%", "円", "個", "台", "件", "名", "時", "分", "日", "月", "年", "GB", "MB",
            "kg", "cm", "mm", "枚", "本", "回", "階", "号室", "人"]
PARTICLES = ["の", "を", "は", "に", "で", "と", "が", "も", "用", "から", "まで", "へ", "や"]
ENDINGS = ["です", "します", "しました", "してください", "ください", "でした", "ます",
           "について", "の件", "をお願いします", "済み", "予定", "確認中", "対応中"]
PUNCT_JA = ["、", "。", "・", "（", "）", "「", "」", "：", "／", "～", "！", "？", "※", "【", "】",
            "★", "①", "②", "→", "〒"]
PUNCT_W = [",", ".", ":", ";", "!", "?", " -", " /", " (", ")"]
SYMBOLS_W = ["€", "£", "°", "½", "¼", "«", "»", "“", "”", "‘", "’", "–", "—", "…", "©",
             "®", "™", "§", "²", "µ", "×", "±", "•", "·", "¿", "¡", "ª", "º"]
OTHER_UTF8 = ["🍣", "😀", "👍", "✅", "✓", "한국어", "안녕하세요", "中文", "简体字", "Ωmega",
              "Привет", "α", "β", "∑", "≈", "→", "☆", "♪", "№", "ẞ", "Ł", "ő", "č", "ř", "ğ"]


def read_ipadic():
    words = []
    folder = "/usr/share/mecab/dic/ipadic"
    for name in ["Noun.csv", "Noun.verbal.csv", "Noun.adjv.csv", "Noun.place.csv",
                 "Noun.org.csv", "Noun.adverbal.csv", "Adverb.csv"]:
        with open(os.path.join(folder, name), encoding="euc-jp", errors="replace") as f:
            for line in f:
                fields = line.split(",")
                if len(fields) > 4 and int(fields[3]) < 6000:
                    words.append(fields[0])
    return words


def read_naist():
    words = []
    path = "/usr/share/chasen/dic/naist-jdic/naist-jdic.dic"
    with open(path, encoding="euc-jp", errors="replace") as f:
        for line in f:
            m = re.search(r"\(見出し語 \(([^ ()]+) ", line)
            if m:
                words.append(m.group(1))
    return words


def read_skk():
    words = []
    with open("/usr/share/skk/SKK-JISYO.L", encoding="euc-jp", errors="replace") as f:
        for line in f:
            if line.startswith(";") or " /" not in line:
                continue
            reading, candidates = line.split(" /", 1)
            if not re.fullmatch(r"[ぁ-ん]+", reading):
                continue
            for candidate in candidates.strip().strip("/").split("/"):
                candidate = candidate.split(";")[0]
                if candidate and not candidate.startswith("("):
                    words.append(candidate)
    return words


def fits(word, encoding):
    try:
        if word.encode(encoding).decode(encoding) != word:
            return False
    except UnicodeEncodeError:
        return False
    return "\ufffd" not in word and not any(c.isspace() for c in word)


def japanese_words():
    words = set()
    for word in read_ipadic() + read_naist() + read_skk():
        if 1 <= len(word) <= 8 and fits(word, "cp932") and not re.search(r"[\x00-\x7f]", word):
            words.add(word)
    return sorted(words)


def half_width_table():
    table = {}
    for byte in range(0xA1, 0xE0):
        half = bytes([byte]).decode("cp932")
        table[unicodedata.normalize("NFKC", half)] = half
        for mark in ["ﾞ", "ﾟ"]:
            full = unicodedata.normalize("NFKC", half + mark)
            if len(full) == 1:
                table[full] = half + mark
    return table


def western_words():
    words = {}
    for language in ["french", "ngerman", "spanish", "italian", "portuguese"]:
        with open("/usr/share/dict/" + language, encoding="utf-8") as f:
            words[language] = sorted({w.strip() for w in f
                                      if w.strip() and "'" not in w and fits(w.strip(), "cp1252")
                                      and len(w.strip()) <= 14})
    return words


def number(rng):
    kind = rng.randrange(6)
    if kind == 0:
        return str(rng.randrange(1, 1000))
    if kind == 1:
        return "{:,}".format(rng.randrange(1000, 1000000))
    if kind == 2:
        return "{}/{}".format(rng.randrange(1, 13), rng.randrange(1, 29))
    if kind == 3:
        return "{}:{:02d}".format(rng.randrange(0, 24), rng.randrange(0, 60))
    if kind == 4:
        return "{}.{}".format(rng.randrange(0, 100), rng.randrange(0, 10))
    return str(rng.randrange(2000, 2031))


def japanese_text(rng, words, katakana, half):
    target = rng.randint(5, 60)
    tokens = []
    while sum(len(t) for t in tokens) < target:
        roll = rng.random()
        if tokens and sum(len(t) for t in tokens) >= 5 and \
                sum(len(t) for t in tokens) + 8 > target and roll < 0.3:
            break
        if roll < 0.45:
            tokens.append(rng.choice(words))
        elif roll < 0.55:
            tokens.append(rng.choice(katakana))
        elif roll < 0.65:
            tokens.append(rng.choice(PRODUCTS))
        elif roll < 0.73:
            tokens.append(number(rng) + rng.choice(UNITS_JA))
        elif roll < 0.85:
            tokens.append(rng.choice(PARTICLES))
        elif roll < 0.92:
            tokens.append(rng.choice(ENDINGS))
        elif roll < 0.98:
            tokens.append(rng.choice(PUNCT_JA))
        else:
            tokens.append(" ")
    text = "".join(tokens)
    # Older systems' forms keep half-width katakana.
    if rng.random() < 0.05:
        text = "".join(half.get(c, c) for c in text)
    return text.strip()


def western_text(rng, words, accented):
    language = rng.choice(sorted(words))
    vocabulary = words[language]
    accented = accented[language]
    target = rng.randint(5, 60)
    tokens = [rng.choice(accented)]
    while sum(len(t) + 1 for t in tokens) < target:
        roll = rng.random()
        # Whole words: the text ends before a word would cross its length.
        if sum(len(t) + 1 for t in tokens) + 10 > target and roll < 0.5:
            break
        if roll < 0.6:
            tokens.append(rng.choice(vocabulary))
        elif roll < 0.75:
            tokens.append(rng.choice(accented))
        elif roll < 0.83:
            tokens.append(rng.choice(PRODUCTS[:40]))
        elif roll < 0.9:
            tokens.append(number(rng))
        elif roll < 0.95:
            tokens.append(rng.choice(SYMBOLS_W))
        else:
            tokens[-1] += rng.choice(PUNCT_W)
    rng.shuffle(tokens)
    text = " ".join(tokens)
    if rng.random() < 0.1:
        text = "“" + text + "”"
    return text.strip()


def keep(text, encoding):
    return 5 <= len(text) <= 60 and fits(text.replace(" ", ""), encoding) and \
        re.search(r"[^\x00-\x7f]", text) and "\n" not in text


def write(name, texts):
    with open(os.path.join(HERE, name), "w", encoding="utf-8", newline="\n") as f:
        for text in texts:
            f.write(text + "\n")


def main():
    rng = random.Random(SEED)
    words = japanese_words()
    katakana = [w for w in words if re.fullmatch(r"[ァ-ヶー]+", w)]
    half = half_width_table()
    latin = western_words()
    accented = {language: [w for w in vocabulary if re.search(r"[^\x00-\x7f]", w)]
                for language, vocabulary in latin.items()}

    def many(make, encoding):
        texts = []
        while len(texts) < TEXTS:
            text = make()
            if keep(text, encoding):
                texts.append(text)
        return texts

    write("cp932.txt", many(lambda: japanese_text(rng, words, katakana, half), "cp932"))
    write("windows-1252.txt", many(lambda: western_text(rng, latin, accented), "cp1252"))

    def utf8_text():
        roll = rng.random()
        text = japanese_text(rng, words, katakana, half) if roll < 0.45 else \
            western_text(rng, latin, accented)
        if rng.random() < 0.15:
            at = rng.randrange(len(text) + 1)
            text = (text[:at] + rng.choice(OTHER_UTF8) + text[at:])[:60]
        return text

    write("utf-8.txt", many(utf8_text, "utf-8"))


if __name__ == "__main__":
    main()
