/* comm_ops.cpp: the table of the Windows comm calls that the port configuration
   and the read wait go through on a real port. */
#include "serial_private.h"

const CommOps windowsCommOps = {
    GetCommTimeouts, SetCommTimeouts, SetupComm, GetCommState, SetCommState, ClearCommError, Sleep,
};
