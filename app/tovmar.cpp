#include "application.h"
#include "assembly.h"
#include "dataModCad.h"
#include "untConfig.h"
#include "untImpressao.h"
#include "untTovmar.h"

int main(int argc, char *argv[])
{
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
