#include "app/assembly.h"

#include "platform/forms/application.h"
#include "platform/report/qrpreview.h"
#include "platform/report/quickrep.h"

#include <signal.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void installMemoryPolicy()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
}

void installFileSizeLimitPolicy()
{
    // A handler that does nothing rather than SIG_IGN: an ignored signal stays ignored across
    // exec, and a program we start (a print command) should meet its limit as it expects to.
    struct sigaction action { };
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGXFSZ, &action, nullptr);
}

void installReportErrorHandler()
{
    TQuickRep::setExceptionHandler([](QObject *sender) { Application->HandleException(sender); });
}

void installReportPreview()
{
    TQuickRep::setPreviewWindow(&TQRStandardPreview::showModal);
}
