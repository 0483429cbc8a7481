#pragma once
// The window's port as an activity sees it, forwarding to the window's own port members until
// the port has an object of its own.

#include "serial/port_access.h"

class TForm_Quorlink;

class TWindowPortAccess : public TPortAccess {
public:
    explicit TWindowPortAccess(TForm_Quorlink& window) : FWindow(window) {}

    TVaComm& Comm() override;
    int Number() const override;
    bool IsOpen() const override;
    bool OpenForActivity(std::string* failure = nullptr) override;
    bool Reopen(const LineSettings& line, std::string* failure = nullptr) override;
    void Close() override;
    void CloseSoon() override;
    void TakeOverPendingClose() override;
    bool OpenedForActivity() const override;
    std::string TakeUnpackFolder(std::string* failure) override;

private:
    TForm_Quorlink& FWindow;
};
