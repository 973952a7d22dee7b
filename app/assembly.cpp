#include "app/assembly.h"

#include "platform/forms/application.h"
#include "platform/report/qrpreview.h"
#include "platform/report/quickrep.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void installMemoryPolicy()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
}

void installReportErrorHandler()
{
    TQuickRep::setExceptionHandler([](QObject *sender) { Application->HandleException(sender); });
}

void installReportPreview()
{
    TQuickRep::setPreviewWindow(&TQRStandardPreview::showModal);
}
