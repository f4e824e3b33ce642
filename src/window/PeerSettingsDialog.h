#pragma once

#include "core/PeerChoices.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

// 詳細設定: the code page texts are sent to the destination in, whose texts are taken, and
// what becomes of a received text (its terminal controls, a notification).
// It shows the choices it is given and hands back the ones the user made with OK. Pairing is
// no choice of OK: ペアリング and forgetting a paired computer are asked for at once.
class PeerSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit PeerSettingsDialog(QWidget* parent = nullptr);

    // The destination the send choice is for, as the host field holds it: the choice is for
    // that host, whatever the field holds by the time of OK.
    void present(const QByteArray& host, const core::PeerChoices& choices);
    core::PeerChoices choices() const;
    // The computers paired with, and whether the destination is one of them.
    void showPairings(const QList<QByteArray>& hosts, bool destinationPaired);

Q_SIGNALS:
    // OK: the choices as they stand, for the host presented.
    void chosen(const QByteArray& host, const core::PeerChoices& choices);
    // ペアリング: with the destination.
    void pairRequested();
    void unpairRequested(const QByteArray& host);

private:
    QByteArray m_host;
    QLabel* m_destinationLabel;
    QComboBox* m_sendCodePageBox;
    QComboBox* m_acceptFromBox;
    QCheckBox* m_safePasteBox;
    QCheckBox* m_notifyBox;
    QLabel* m_pairedLabel;
    QPushButton* m_pairButton;
    QListWidget* m_pairedList;
    QPushButton* m_unpairButton;
};
