#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

#include "Platform/Foundation/Ref.h"
#include "Platform/System/Bundle.h"

// Where the onboarding views find their texts and pictures: the main bundle's default
// string table and its Resources/Images/<Name>.svg, unless another bundle was set (tests
// point at the installer's source folder, laid out as a flat bundle).
//
// Thread rule: main thread only (the views that use it are).
class AFXInstallerResources {
public:
    static pf::Ref<pf::Bundle> bundle();
    // Null returns to the main bundle.
    static void setBundle(pf::Ref<pf::Bundle> bundle);

    // The text for `key` in the default string table; the key itself when it has none.
    static QString localizedString(const QString& key);
    // The picture named `name` drawn at `size` points for a screen of the given pixel ratio;
    // a null pixmap when there is no such picture or the size is empty.
    static QPixmap imageNamed(const QString& name, QSize size, qreal devicePixelRatio = 1.0);
    // The picture's own size in points; empty when there is no such picture.
    static QSize naturalSizeOfImageNamed(const QString& name);
};
