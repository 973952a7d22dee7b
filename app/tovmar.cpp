/*
 * Starts the program: the process-wide memory and file-size policies run first, then the
 * application, its report hooks, the main window, the data module and the other forms, then the
 * event loop.
 */
#include "platform/forms/application.h"
#include "app/assembly.h"
#include "data/dataModCad.h"
#include "window/untConfig.h"
#include "report/untImpressao.h"
#include "window/untTovmar.h"

int main(int argc, char *argv[])
{
    installMemoryPolicy();
    installFileSizeLimitPolicy();
    TApplication::Create(argc, argv);
    Application->Initialize();
    installReportErrorHandler();
    installReportPreview();
    Application->CreateForm(frmTovmar);
    Application->CreateForm(dmdCadastro);
    Application->CreateForm(frmImpressao);
    Application->CreateForm(frmConfig);
    Application->Run();
    Halt();
}
