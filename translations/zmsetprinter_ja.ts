<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>PrinterSetupWindow</name>
    <message>
        <source>Print Setup</source>
        <translation>プリンターの設定</translation>
    </message>
    <message>
        <source>Printer</source>
        <translation>プリンター</translation>
    </message>
    <message>
        <source>&amp;Properties...</source>
        <translation>プロパティ(&amp;P)...</translation>
    </message>
    <message>
        <source>Paper</source>
        <translation>用紙</translation>
    </message>
    <message>
        <source>Si&amp;ze:</source>
        <translation>サイズ(&amp;Z):</translation>
    </message>
    <message>
        <source>&amp;Source:</source>
        <translation>給紙方法(&amp;S):</translation>
    </message>
    <message>
        <source>Orientation</source>
        <translation>印刷の向き</translation>
    </message>
    <message>
        <source>P&amp;ortrait</source>
        <translation>縦(&amp;O)</translation>
    </message>
    <message>
        <source>L&amp;andscape</source>
        <translation>横(&amp;A)</translation>
    </message>
</context>
<context>
    <name>PropertySheetWindow</name>
    <message>
        <source>%1 Document Properties</source>
        <translation>%1 のドキュメントのプロパティ</translation>
    </message>
    <message>
        <source>Paper si&amp;ze:</source>
        <translation>用紙サイズ(&amp;Z):</translation>
    </message>
    <message>
        <source>Paper &amp;source:</source>
        <translation>給紙方法(&amp;S):</translation>
    </message>
    <message>
        <source>Portrait</source>
        <translation>縦</translation>
    </message>
    <message>
        <source>Landscape</source>
        <translation>横</translation>
    </message>
    <message>
        <source>&amp;Orientation:</source>
        <translation>印刷の向き(&amp;O):</translation>
    </message>
    <message>
        <source>&amp;Copies:</source>
        <translation>部数(&amp;C):</translation>
    </message>
    <message>
        <source>Co&amp;llate</source>
        <translation>部単位で印刷(&amp;L)</translation>
    </message>
    <message>
        <source>Monochrome</source>
        <translation>モノクロ</translation>
    </message>
    <message>
        <source>Colour</source>
        <translation>カラー</translation>
    </message>
    <message>
        <source>Colo&amp;ur:</source>
        <translation>カラー(&amp;U):</translation>
    </message>
    <message>
        <source>One-sided</source>
        <translation>片面</translation>
    </message>
    <message>
        <source>Two-sided, long edge</source>
        <translation>両面 (長辺とじ)</translation>
    </message>
    <message>
        <source>Two-sided, short edge</source>
        <translation>両面 (短辺とじ)</translation>
    </message>
    <message>
        <source>&amp;Duplex:</source>
        <translation>両面印刷(&amp;D):</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Form1</source>
        <translation>Form1</translation>
    </message>
    <message>
        <source>Button1</source>
        <translation>Button1</translation>
    </message>
</context>
<context>
    <name>frameworkqt</name>
    <message>
        <source>Custom %1 × %2 mm</source>
        <translation>ユーザー定義サイズ %1 × %2 mm</translation>
    </message>
</context>
</TS>
