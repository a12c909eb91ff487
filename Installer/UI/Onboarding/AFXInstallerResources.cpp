/*
 * Finds the onboarding texts and SVG pictures in a bundle that can be overridden; with no override
 * it falls back to the main bundle. Pictures are looked up in the bundle's Images directory and
 * rasterised at the requested size times the pixel ratio. The result is a transparent pixmap
 * tagged with that ratio. A missing name, an unreadable file or an empty size gives a null pixmap
 * or an empty size.
 */
#include "Installer/UI/Onboarding/AFXInstallerResources.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <optional>
#include <utility>

namespace {

// A function-local static is set up on first use; an empty Ref means that no override is in
// effect.
pf::Ref<pf::Bundle>& overridingBundle() {
    static pf::Ref<pf::Bundle> bundle;
    return bundle;
}

std::optional<QString> imagePath(const QString& name) {
    if (name.isEmpty())
        return std::nullopt;
    auto path =
        AFXInstallerResources::bundle()->pathForResource(name.toStdString(), "svg", "Images");
    if (!path)
        return std::nullopt;
    return QString::fromStdString(*path);
}

}  // namespace

pf::Ref<pf::Bundle> AFXInstallerResources::bundle() {
    const auto& chosen = overridingBundle();
    return chosen ? chosen : pf::Bundle::mainBundle();
}

void AFXInstallerResources::setBundle(pf::Ref<pf::Bundle> bundle) {
    overridingBundle() = std::move(bundle);
}

QString AFXInstallerResources::localizedString(const QString& key) {
    return QString::fromStdString(bundle()->localizedString(key.toStdString()));
}

QPixmap AFXInstallerResources::imageNamed(const QString& name, QSize size, qreal devicePixelRatio) {
    // Bad sizes and ratios are rejected before any file is looked up.
    if (size.isEmpty() || devicePixelRatio <= 0)
        return {};
    const auto path = imagePath(name);
    if (!path)
        return {};
    QSvgRenderer renderer(*path);
    if (!renderer.isValid())
        return {};
    // Pixel size is the point size times the ratio, rounded: 64 by 64 at 2.0 gives 128 by 128, and
    // 33 at 1.5 (49.5) rounds to 50.
    const QSize pixels(static_cast<int>(std::lround(size.width() * devicePixelRatio)),
                       static_cast<int>(std::lround(size.height() * devicePixelRatio)));
    QPixmap pixmap(pixels);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    // Tagging with the ratio makes the pixmap's device-independent size equal the requested points
    // again.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QSize AFXInstallerResources::naturalSizeOfImageNamed(const QString& name) {
    const auto path = imagePath(name);
    if (!path)
        return {};
    QSvgRenderer renderer(*path);
    return renderer.isValid() ? renderer.defaultSize() : QSize();
}
