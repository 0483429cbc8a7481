#pragma once
// The YMODEM batch component: sends the files of Files (tmUpload) or receives
// a batch into TargetFolder (tmDownload).

#include "upload/ymodem/va_xymodem.h"

#include <QStringList>

enum TVaYProtocol { YModem, YModemG };

class TVaYModem : public TVaXYModem {
    Q_OBJECT
public:
    using TVaXYModem::TVaXYModem;
    ~TVaYModem() override { ShutDown(); }

    // The paths to send, in order; after a download, the files received.
    QStringList& Files() { return FFiles; }
    const QStringList& Files() const { return FFiles; }
    void SetFiles(const QStringList& files) { FFiles = files; }
    QString TargetFolder() const { return FTargetFolder; }
    void SetTargetFolder(const QString& folder) { FTargetFolder = folder; }
    TVaYProtocol Protocol() const { return FProtocol; }
    void SetProtocol(TVaYProtocol protocol) { FProtocol = protocol; }

protected:
    std::shared_ptr<TVaProtocolThread> CreateThread() override;

private:
    QStringList FFiles;
    QString FTargetFolder;
    TVaYProtocol FProtocol = YModem;
};
