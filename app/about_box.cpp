#include "app/about_box.h"

#include "app/library_check.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QVBoxLayout>

#include <iterator>

#ifndef ZELVO_VERSION
#define ZELVO_VERSION "3.0.0.0"
#endif

namespace app {

namespace {
constexpr core::TTextPair kTexts[] = {
    {"О программе", "About"},
    {"Программа управления РСС Зельво-41", "SSR Zelvo-41 control program"},
    {"Измерительная библиотека %s", "Measurement library %s"},
    {"Версия %d.%d.%d.%d", "Version %d.%d.%d.%d"},
};
static_assert(std::size(kTexts) == AboutTextCount);
}  // namespace

core::TTextTable& AboutTexts() {
    static core::TTextTable table("RSSAboutBox", core::kKeyZelvo, kTexts);
    return table;
}

std::array<int, 4> ParseVersion(const QString& text) {
    std::array<int, 4> v{};
    const QStringList parts = text.split(QLatin1Char('.'));
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const int n = parts[i].toInt(&ok);
        v[static_cast<size_t>(i)] = ok && n >= 0 ? n : 0;
    }
    return v;
}

std::array<int, 4> LibraryVersion(const QString& libraryFile) {
    const QString name = QFileInfo(libraryFile).fileName();
    const qsizetype at = name.indexOf(QLatin1String(".so."));
    if (at < 0)
        return {};
    return ParseVersion(name.mid(at + 4));
}

QString VersionLine(const std::array<int, 4>& v) {
    QString s = AboutTexts()[atVersion];
    for (int n : v) {
        const qsizetype at = s.indexOf(QLatin1String("%d"));
        if (at >= 0)
            s.replace(at, 2, QString::number(n));
    }
    return s;
}

std::array<int, 4> ProgramFileVersion() { return ParseVersion(QStringLiteral(ZELVO_VERSION)); }

std::array<int, 4> LoadedLibraryVersion() {
    const QString lib = QString::fromStdString(LoadedMeasuringLibrary());
    return LibraryVersion(lib.isEmpty() ? lib : QFileInfo(lib).canonicalFilePath());
}

TRSSAboutBox::TRSSAboutBox(const std::array<int, 4>& programVersion, const std::array<int, 4>& libraryVersion,
                           QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("TRSSAboutBox"));
    auto& t = AboutTexts();
    setWindowTitle(t[atCaption]);
    auto* icon = new QLabel(this);
    icon->setPixmap(QApplication::windowIcon().isNull()
                        ? style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48)
                        : QApplication::windowIcon().pixmap(48, 48));
    ProductName = new QLabel(t[atProduct], this);
    Version = new QLabel(VersionLine(programVersion), this);
    LibraryName = new QLabel(t[atLibrary].replace(QLatin1String("%s"), QLatin1String("Gaugix.dll")), this);
    LibraryVersionLbl = new QLabel(VersionLine(libraryVersion), this);
    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    ok->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    auto* texts = new QVBoxLayout;
    for (QLabel* l : {ProductName, Version, LibraryName, LibraryVersionLbl})
        texts->addWidget(l);
    top->addLayout(texts);
    auto* v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addWidget(ok);
    setSizeGripEnabled(false);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace app
