object Form1: TForm1
  Left = 406
  Top = 184
  HorzScrollBar.Visible = 'False'
  VertScrollBar.Visible = 'False'
  BorderIcons = '[biSystemMenu]'
  Caption = 'Form1'
  ClientHeight = 247
  ClientWidth = 354
  Color = 'clBtnFace'
  Font.Charset = 'SHIFTJIS_CHARSET'
  Font.Color = 'clWindowText'
  Font.Height = -12
  Font.Name = 'ＭＳ Ｐゴシック'
  Font.Style = '[]'
  Position = 'poMainFormCenter'
  TextHeight = 12
  object Memo1: TMemo
    Left = 0
    Top = 33
    Width = 354
    Height = 214
    Align = 'alBottom'
    Anchors = '[akLeft, akTop, akRight, akBottom]'
    Font.Charset = 'SHIFTJIS_CHARSET'
    Font.Color = 'clWindowText'
    Font.Height = -15
    Font.Name = 'ＭＳ Ｐゴシック'
    Font.Style = '[]'
    Lines.Strings = (
      'Memo1')
    TabOrder = 0
  end
  object Button1: TButton
    Left = 6
    Top = 4
    Width = 75
    Height = 25
    Caption = 'Button1'
    TabOrder = 1
  end
  object zmSetPrinter1: TzmSetPrinter
    Left = 54
    Top = 134
  end
  object PrinterSetupDialog1: TPrinterSetupDialog
    Left = 48
    Top = 80
  end
end
