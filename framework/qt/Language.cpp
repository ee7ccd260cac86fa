// The dialogs in the user's language: our catalogue and Qt's own for the
// first language the user wants that we have, and a proportional face where
// the locale's default one is monospaced.
#include <dlfcn.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

#include "framework/qt/Forms.h"
#include "framework/qt/PropInfo.h"
#include "framework/qt/QtDialogs.h"

namespace frameworkqt {
namespace {

struct Loaded {
  std::unique_ptr<QTranslator> ours, qt;
};

Loaded& loaded() {
  static Loaded l;
  return l;
}

// The folders our catalogues may lie in, most likely first: beside the
// installed data, seen from the module holding this code (the shared library,
// or the program it is linked into) and from the program; then where the
// build leaves them.
QStringList catalogueFolders() {
  QStringList out;
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&catalogueFolders), &info) && info.dli_fname &&
      *info.dli_fname)
    out << QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() +
               "/" ZM_DATA_FROM_MODULE "/translations";
  if (QCoreApplication::instance())
    out << QCoreApplication::applicationDirPath() + "/" ZM_DATA_FROM_BIN "/translations";
  out << QStringLiteral(ZM_DATA_DIR "/translations") << QStringLiteral(ZM_BUILD_CATALOGUES);
  return out;
}

// A catalogue for Language ("ja-JP", "ja"), the most specific file first:
// zmsetprinter_ja_JP.qm, then zmsetprinter_ja.qm.
bool loadFor(QTranslator& T, const QString& Prefix, const QString& Language,
             const QStringList& Folders) {
  QStringList names;
  QString name = Language;
  name.replace('-', '_');
  for (;;) {
    names << name;
    const qsizetype cut = name.lastIndexOf('_');
    if (cut <= 0) break;
    name.truncate(cut);
  }
  // Only the exact files: given a name that is missing, QTranslator itself
  // would go on to shorter ones, down to a catalogue of no language.
  for (const QString& folder : Folders)
    for (const QString& n : names) {
      const QString file = folder + "/" + Prefix + n + ".qm";
      if (QFileInfo::exists(file) && T.load(file)) return true;
    }
  return false;
}

// Latin letters all of one width: a face meant for terminals and code.
bool monospaced(const QFont& Font) {
  const QFontMetricsF m(Font);
  return m.horizontalAdvance(QLatin1Char('i')) == m.horizontalAdvance(QLatin1Char('W'));
}

}  // namespace

QString InstallTranslations(const QStringList& Languages) {
  RemoveTranslations();
  const QStringList folders = catalogueFolders();
  for (const QString& language : Languages) {
    // The texts are written in English: a user who wants it before any
    // language we have gets the texts as they are.
    if (language == "C" || language == "POSIX" || language == "en" || language.startsWith("en-") ||
        language.startsWith("en_"))
      return QString();
    auto ours = std::make_unique<QTranslator>();
    if (!loadFor(*ours, "zmsetprinter_", language, folders)) continue;
    QCoreApplication::installTranslator(ours.get());
    // Qt's own texts (the standard buttons) in the same language, where Qt
    // has them; without them those buttons stay English.
    auto qt = std::make_unique<QTranslator>();
    if (loadFor(*qt, "qtbase_", language, {QLibraryInfo::path(QLibraryInfo::TranslationsPath)})) {
      QCoreApplication::installTranslator(qt.get());
      loaded().qt = std::move(qt);
    }
    loaded().ours = std::move(ours);
    return language;
  }
  return QString();
}

void RemoveTranslations() {
  Loaded& l = loaded();
  for (auto* t : {&l.ours, &l.qt})
    if (*t) {
      QCoreApplication::removeTranslator(t->get());
      t->reset();
    }
}

QFont ProportionalFont(const QFont& Font) {
  if (!monospaced(Font)) return Font;
  // fontconfig prefers a monospaced gothic face for Japanese (and other CJK
  // languages) when the locale asks for one: take a proportional face of the
  // same script, the usual ones first.
  QFontDatabase::WritingSystem script = QFontDatabase::Latin;
  const auto covered = QFontDatabase::writingSystems(QFontInfo(Font).family());
  for (auto ws : {QFontDatabase::Japanese, QFontDatabase::Korean, QFontDatabase::SimplifiedChinese,
                  QFontDatabase::TraditionalChinese})
    if (covered.contains(ws)) {
      script = ws;
      break;
    }
  QStringList candidates;
  if (script == QFontDatabase::Japanese)
    for (const String& face : GothicFaces()) candidates << props::toQ(face);
  candidates += QFontDatabase::families(script);
  for (const QString& family : candidates) {
    QFont f = Font;
    f.setFamilies({family});
    // A face that is not installed resolves to another one: take only what
    // covers the script and is proportional.
    if (QFontDatabase::writingSystems(QFontInfo(f).family()).contains(script) && !monospaced(f))
      return f;
  }
  return Font;
}

void KeepProportional(QWidget* Widget) {
  const QFont f = ProportionalFont(Widget->font());
  if (f != Widget->font()) Widget->setFont(f);
}

}  // namespace frameworkqt
