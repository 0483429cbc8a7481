/*
 * Maps the COM port number to the pty's slave path in the global table, then sets the component to
 * 57600 baud, 8N1, and opens it unless asked not to.
 */
#include "tests/ymodem/com_port_on_pty.h"

#include "serial/com_port_table.h"

ComPortOnPty::ComPortOnPty(int portNumber, bool open) {
    ComPortTable::Global().SetEntry(portNumber, FPty.SlavePath());
    FComm.SetPortNum(portNumber);
    FComm.SetBaudrate(br57600);
    FComm.SetDatabits(db8);
    FComm.SetParity(paNone);
    FComm.SetStopbits(sb1);
    if (open)
        FComm.Open();
}
