/*
 * Leads one pairing at a time through waiting, code, answer and result, with two flags deciding
 * what each step may do. One flag tells whether this user asked, which picks the wording and
 * whether a failure is shown; the other tells whether an answer still counts. begin() opens a
 * pairing this user asked for, while showCode() may be the first call for one a peer asked for.
 * Every way of closing ends in answer(false), and showResult() clears the second flag, so closing
 * afterwards sends nothing.
 */
#include "PairingDialog.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using Result = core::Pairing::Result;

PairingDialog::PairingDialog(QWidget* parent)
    : QDialog(parent)
    , m_introLabel(new QLabel(this))
    , m_peerLabel(new QLabel(this))
    , m_codeLabel(new QLabel(this))
    , m_stateLabel(new QLabel(this))
    , m_confirmButton(new QPushButton(QStringLiteral("確認"), this))
    , m_refuseButton(new QPushButton(QStringLiteral("拒否"), this)) {
    setObjectName(QStringLiteral("pairingDialog"));
    setWindowTitle(QStringLiteral("ペアリング"));
    // A window of its own: the main window may be hidden in the tray meanwhile.
    setWindowFlag(Qt::Window);
    // A peer names nothing here but its address: plain text all the same.
    for (QLabel* label : {m_introLabel, m_peerLabel, m_codeLabel, m_stateLabel})
        label->setTextFormat(Qt::PlainText);
    m_introLabel->setWordWrap(true);
    m_peerLabel->setObjectName(QStringLiteral("pairingPeerLabel"));
    m_codeLabel->setObjectName(QStringLiteral("pairingCodeLabel"));
    m_stateLabel->setObjectName(QStringLiteral("pairingStateLabel"));
    QFont codeFont = m_codeLabel->font();
    // Twice the default size with a fifth of a character's width added between characters: a 9
    // point font gives an 18 point code.
    codeFont.setPointSizeF(codeFont.pointSizeF() * 2);
    codeFont.setFamily(QStringLiteral("monospace"));
    codeFont.setLetterSpacing(QFont::PercentageSpacing, 120);
    m_codeLabel->setFont(codeFont);
    m_codeLabel->setAlignment(Qt::AlignCenter);
    m_codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_confirmButton->setObjectName(QStringLiteral("confirmButton"));
    m_refuseButton->setObjectName(QStringLiteral("refuseButton"));

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_confirmButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(m_refuseButton, QDialogButtonBox::RejectRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_introLabel);
    layout->addWidget(m_peerLabel);
    layout->addWidget(m_codeLabel);
    layout->addWidget(m_stateLabel);
    layout->addWidget(buttons);
    setMinimumWidth(360);

    // Confirming does not accept the dialog: it stays open to show the wait for the peer and then
    // the result.
    connect(m_confirmButton, &QPushButton::clicked, this, [this] { answer(true); });
    // Escape and the close box come here too.
    connect(this, &QDialog::rejected, this, [this] { answer(false); });
    // Goes through reject() rather than straight to answer(), so the button closes the dialog and
    // shares one path with Escape.
    connect(m_refuseButton, &QPushButton::clicked, this, &QDialog::reject);
}

void PairingDialog::begin() {
    m_asking = true;
    m_underWay = true;
    m_introLabel->setText(
        QStringLiteral("宛先のコンピューターとペアリングします。両方の画面に同じコードが出たら、"
                       "両方で「確認」を押してください。"));
    m_peerLabel->clear();
    m_codeLabel->clear();
    m_stateLabel->setText(QStringLiteral("接続しています…"));
    m_confirmButton->setEnabled(false);
    m_refuseButton->setText(QStringLiteral("取り消し"));
    show();
    raise();
    activateWindow();
}

void PairingDialog::showCode(const QByteArray& code, const QString& peer, bool asking) {
    // With asking true, begin() has already set the intro and the button; only a peer's request
    // needs its own wording here.
    if (!asking) {
        m_asking = false;
        m_introLabel->setText(
            QStringLiteral("ペアリングを求められています。相手の画面に同じコードが出ていれば"
                           "「確認」を押してください。"));
        m_refuseButton->setText(QStringLiteral("拒否"));
    }
    m_underWay = true;
    m_peerLabel->setText(QStringLiteral("相手: ") + peer);
    m_codeLabel->setText(QString::fromLatin1(code));
    m_stateLabel->clear();
    m_confirmButton->setEnabled(true);
    m_confirmButton->setDefault(true);
    m_confirmButton->setFocus();
    show();
    raise();
    activateWindow();
}

void PairingDialog::answer(bool confirm) {
    if (!m_underWay)
        return;
    if (!confirm) {
        // Cleared before the signal: a Refused result that comes back during it is then dropped by
        // showResult() instead of opening the closed dialog again.
        m_underWay = false;
        Q_EMIT refused();
        return;
    }
    // One confirmation per code. The pairing stays under way, so closing the dialog while the peer
    // decides still refuses.
    m_confirmButton->setEnabled(false);
    m_stateLabel->setText(QStringLiteral("相手の確認を待っています…"));
    Q_EMIT confirmed();
}

void PairingDialog::showResult(Result result) {
    const bool wasUnderWay = std::exchange(m_underWay, false);
    // After the user closed the dialog, a refusal or failure is no news; a completed pairing is
    // still told, as it took effect.
    if (!wasUnderWay && result != Result::Paired)
        return;
    if (!m_asking && result != Result::Paired) {
        hide();
        return;
    }
    switch (result) {
    case Result::Paired:
        m_stateLabel->setText(QStringLiteral("ペアリングしました"));
        break;
    case Result::Refused:
        m_stateLabel->setText(QStringLiteral("ペアリングは拒否されました"));
        break;
    case Result::TimedOut:
        m_stateLabel->setText(QStringLiteral("時間内に確認されませんでした"));
        break;
    case Result::Failed:
        m_stateLabel->setText(QStringLiteral("ペアリングできませんでした"));
        break;
    }
    m_confirmButton->setEnabled(false);
    m_refuseButton->setText(QStringLiteral("閉じる"));
    m_refuseButton->setFocus();
    // Reached with the dialog closed when a pairing completes all the same; it comes back to say
    // so.
    if (!isVisible())
        show();
}
