#include "app/Resources.h"

#include <QtCore/QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.  Three resource files:
// the style sheet and screenshots, the drawn images, the licence texts.
static void InitResources() { Q_INIT_RESOURCE(resources); }
static void InitImages() { Q_INIT_RESOURCE(images); }
static void InitLicences() { Q_INIT_RESOURCE(licences); }

void RegisterResources()
{
    InitResources();
    InitImages();
    InitLicences();
}
