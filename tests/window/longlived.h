#pragma once

#include "data/dataModCad.h"
#include "window/untConfig.h"
#include "report/untImpressao.h"
#include "window/untTovmar.h"

// Frees the program's four long-lived objects as the exit clean-up does, last created first,
// and clears their globals. Any of them may be missing.
inline void FreeLongLivedObjects()
{
    delete frmConfig;
    frmConfig = nullptr;
    delete frmImpressao;
    frmImpressao = nullptr;
    delete dmdCadastro;
    dmdCadastro = nullptr;
    delete frmTovmar;
    frmTovmar = nullptr;
}
