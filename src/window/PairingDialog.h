#pragma once

#include "core/Pairing.h"

#include <QDialog>

class QLabel;
class QPushButton;

// ペアリング: the code both computers show, the peer, and the user's answer. One dialog serves
// the pairing this user asked for and the one a peer asks for; it shows the pairing under way
// and how it ended, and hands the answer back as signals.
class PairingDialog : public QDialog {
    Q_OBJECT
public:
    explicit PairingDialog(QWidget* parent = nullptr);

    // This user asked: the dialog waits for the peer's certificate.
    void begin();
    void showCode(const QByteArray& code, const QString& peer, bool asking);
    // How the pairing ended. One a peer asked for and that was not kept closes the dialog.
    void showResult(core::Pairing::Result result);

Q_SIGNALS:
    void confirmed();
    void refused();

private:
    void answer(bool confirm);

    QLabel* m_introLabel;
    QLabel* m_peerLabel;
    QLabel* m_codeLabel;
    QLabel* m_stateLabel;
    QPushButton* m_confirmButton;
    QPushButton* m_refuseButton;
    bool m_asking = false;
    // A pairing is under way: closing the dialog refuses it.
    bool m_underWay = false;
};
