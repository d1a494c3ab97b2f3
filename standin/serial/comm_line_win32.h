// A COM port's line settings on Win32, the same for the stand-in's ports and
// the panel simulator's (header only, no C++ library).
#pragma once

#include <windows.h>

#include "standin/serial/comm_mode.h"

namespace qxhost {

// Sets `dcb`, as GetCommState gave it, to `mode`: binary, all flow control
// off, DTR and RTS on, no error or NUL handling, no abort on errors.
inline void SetLineSettings(DCB* dcb, const CommMode& mode) {
  dcb->BaudRate = static_cast<DWORD>(mode.baud);
  dcb->ByteSize = static_cast<BYTE>(mode.dataBits);
  static const BYTE kParity[] = {NOPARITY, EVENPARITY, ODDPARITY, MARKPARITY, SPACEPARITY};
  dcb->Parity = kParity[static_cast<int>(mode.parity)];
  static const BYTE kStop[] = {ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS};
  dcb->StopBits = kStop[static_cast<int>(mode.stopBits)];
  dcb->fBinary = TRUE;
  dcb->fParity = mode.parity != Parity::None;
  dcb->fOutxCtsFlow = FALSE;
  dcb->fOutxDsrFlow = FALSE;
  dcb->fDtrControl = DTR_CONTROL_ENABLE;
  dcb->fDsrSensitivity = FALSE;
  dcb->fOutX = FALSE;
  dcb->fInX = FALSE;
  dcb->fErrorChar = FALSE;
  dcb->fNull = FALSE;
  dcb->fRtsControl = RTS_CONTROL_ENABLE;
  dcb->fAbortOnError = FALSE;
}

}  // namespace qxhost
