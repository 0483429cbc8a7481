// Start: the port is opened for the upload. The transfer itself is not built yet, so an
// unattended run cannot succeed and ends with a failure code.

#include "app/form_quorlink.h"
#include "upload/upload_exit_codes.h"

void TForm_Quorlink::AdvGlowButton_StartClick() {
    if (!VaComm.Active()) {
        // A failed open ends an unattended run with its own code.
        OpenPort();
        if (!PortOpen)
            return;
    }
    EndUnattendedRun(kTransferFailed);
}
