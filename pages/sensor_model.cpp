#include "pages/sensor_model.h"

#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "core/lang.h"
#include "pages/pages_texts.h"
#include "platform/registry.h"

namespace pages {
namespace {
const QString kSection = QStringLiteral("Data");
QString TypeName(int i) { return QStringLiteral("UseVelAksSensorType%1").arg(i); }
QString ScaleName(int i) { return QStringLiteral("UseVelAksSensorScale%1").arg(i); }
QString WithText(TPagesText t, const QString& s) { return PText(t).replace(QLatin1String("%s"), s); }
}  // namespace

TQDBSenModel::TQDBSenModel() {
    Scales.fill(1.0f);
    SetRowCount(8);
}

void TQDBSenModel::LoadRegistry() {
    platform::RegistryKey key(core::kKeyZelvo);
    for (int i = 0; i < 8; ++i) {
        Types[size_t(i)] = std::clamp(key.ReadInteger(kSection, TypeName(i + 1), 0), 0, 2);
        Scales[size_t(i)] = ParseScale(key.ReadString(kSection, ScaleName(i + 1), QStringLiteral("1"))).value_or(1.0f);
    }
    GridFromHeld();
}

void TQDBSenModel::SaveRegistry() const {
    platform::RegistryKey key(core::kKeyZelvo);
    for (size_t i = 0; i < Grid.size() && i < 8; ++i) {
        key.WriteString(kSection, TypeName(int(i) + 1), Grid[i].Type);
        key.WriteString(kSection, ScaleName(int(i) + 1), Grid[i].Scale);
    }
}

void TQDBSenModel::SetRowCount(int count) {
    Grid.resize(size_t(std::clamp(count, 1, 8)));
    GridFromHeld();
}

void TQDBSenModel::GridFromHeld() {
    for (size_t i = 0; i < Grid.size(); ++i) {
        Grid[i].Scale = FormatScale(Scales[i]);
        Grid[i].Type = QString::number(Types[i]);
    }
}

void TQDBSenModel::GridFromArgs(const int32_t* types, const float* scales) {
    for (size_t i = 0; i < Grid.size(); ++i) {
        Grid[i].Scale = FormatScale(scales[i]);
        Grid[i].Type = QString::number(types[i] == 1 || types[i] == 2 ? types[i] : 0);
    }
}

std::optional<QString> TQDBSenModel::ReadBack() {
    auto types = Types;
    auto scales = Scales;
    for (size_t i = 0; i < Grid.size(); ++i) {
        const QString s = Grid[i].Scale.trimmed();
        if (!s.isEmpty()) {
            bool ok = false;
            s.toDouble(&ok);
            if (!ok) return WithText(ptSenNotFloat, s);
            const auto v = ParseScale(s);
            if (!v) return WithText(ptSenBadScale, s);
            scales[i] = *v;
        }
        const QString t = Grid[i].Type.trimmed();
        if (!t.isEmpty()) {
            bool ok = false;
            const int v = t.toInt(&ok);
            if (!ok) return WithText(ptSenNotInteger, t);
            types[i] = v;
        }
    }
    Types = types;
    Scales = scales;
    return std::nullopt;
}

void TQDBSenModel::CopyDown(int row, int column) {
    if (row < 0 || row >= int(Grid.size()) || column < 1 || column > 2) return;
    const QString text = column == 1 ? Grid[size_t(row)].Scale : Grid[size_t(row)].Type;
    for (Row& r : Grid) (column == 1 ? r.Scale : r.Type) = text;
}

QString TQDBSenModel::FormatScale(float scale) {
    return QString::fromStdString(core::Format("%4.4g", double(scale))).trimmed();
}

std::optional<float> TQDBSenModel::ParseScale(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // The scale divides every value: zero, negative and non-finite factors give no
    // physical values; beyond a float's range is not finite either.
    if (!ok || !std::isfinite(v) || v <= 0 || !std::isfinite(float(v)) || float(v) <= 0) return std::nullopt;
    return float(v);
}

QString TQDBSenModel::ProcessingText() const {
    if (Processing > 0) return QString::fromStdString(core::Format(PText(ptSenIntegration).toStdString().c_str(), Processing));
    if (Processing < 0)
        return QString::fromStdString(core::Format(PText(ptSenDifferentiation).toStdString().c_str(), -Processing));
    return PText(ptSenNeither);
}

TSenPicture TQDBSenModel::VelocityPicture() const {
    switch (Processing) {
        case 1: return TSenPicture::Displacement;
        case 0: return TSenPicture::Velocity;
        case -1: return TSenPicture::Acceleration;
        default: return TSenPicture::None;
    }
}

TSenPicture TQDBSenModel::AccelerationPicture() const {
    switch (Processing) {
        case 1: return TSenPicture::Velocity;
        case 0: return TSenPicture::Acceleration;
        case 2: return TSenPicture::Displacement;
        default: return TSenPicture::None;
    }
}

}  // namespace pages
