/*
 * Keeps one dialog that is filled anew for each showing. present() stores the host and loads the
 * choices into the widgets, and OK reads them back through choices() and sends them with that
 * stored host; Cancel sends nothing. The pairing part runs apart from this: showPairings() may
 * refill it while the dialog is open without touching choices not yet confirmed, and its buttons
 * emit their requests on the click.
 */
#include "PeerSettingsDialog.h"

#include "HostEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using settings::AcceptFrom;
using settings::SendCodePage;

PeerSettingsDialog::PeerSettingsDialog(QWidget* parent)
    : QDialog(parent)
    , m_destinationLabel(new QLabel(this))
    , m_sendCodePageBox(new QComboBox(this))
    , m_acceptFromBox(new QComboBox(this))
    , m_safePasteBox(new QCheckBox(QStringLiteral("端末で動く制御文字を取り除く"), this))
    , m_notifyBox(new QCheckBox(QStringLiteral("受信したら通知する"), this))
    , m_pairedLabel(new QLabel(this))
    , m_pairButton(new QPushButton(QStringLiteral("ペアリング(&P)"), this))
    , m_pairedList(new QListWidget(this))
    , m_unpairButton(new QPushButton(QStringLiteral("ペアリングを解除(&U)"), this)) {
    setObjectName(QStringLiteral("peerSettingsDialog"));
    setWindowTitle(QStringLiteral("詳細設定"));
    // A window of its own: the main window may be hidden in the tray meanwhile.
    setWindowFlag(Qt::Window);

    m_destinationLabel->setObjectName(QStringLiteral("destinationLabel"));
    // A host name is shown as typed, even where it would look like markup.
    m_destinationLabel->setTextFormat(Qt::PlainText);
    m_sendCodePageBox->setObjectName(QStringLiteral("sendCodePageBox"));
    // Each entry carries its enum value as data, and present() and choices() go by that alone, so
    // entries can be reordered or reworded freely. A new enum value needs an entry here, or
    // present() finds no index for it and leaves the box blank.
    m_sendCodePageBox->addItem(QStringLiteral("自動（受信から判断）"),
                               QVariant::fromValue(SendCodePage::Automatic));
    m_sendCodePageBox->addItem(QStringLiteral("UTF-8"), QVariant::fromValue(SendCodePage::Utf8));
    m_sendCodePageBox->addItem(QStringLiteral("Shift_JIS (CP932)"),
                               QVariant::fromValue(SendCodePage::Cp932));
    m_sendCodePageBox->addItem(QStringLiteral("Windows-1252"),
                               QVariant::fromValue(SendCodePage::Windows1252));
    m_acceptFromBox->setObjectName(QStringLiteral("acceptFromBox"));
    m_acceptFromBox->addItem(QStringLiteral("すべて"), QVariant::fromValue(AcceptFrom::Everyone));
    m_acceptFromBox->addItem(QStringLiteral("宛先ホストだけ"),
                             QVariant::fromValue(AcceptFrom::DestinationOnly));
    m_acceptFromBox->addItem(QStringLiteral("ペアリングした相手だけ"),
                             QVariant::fromValue(AcceptFrom::PairedOnly));

    m_safePasteBox->setObjectName(QStringLiteral("safePasteBox"));
    m_notifyBox->setObjectName(QStringLiteral("notifyBox"));

    m_pairedLabel->setObjectName(QStringLiteral("pairedLabel"));
    m_pairButton->setObjectName(QStringLiteral("pairButton"));
    // Without this, Enter would press the button while it has the focus; now it goes to the
    // dialog's default button.
    m_pairButton->setAutoDefault(false);
    m_pairedList->setObjectName(QStringLiteral("pairedList"));
    // Room for about five lines of text, after which the list scrolls: with a font 16 pixels high,
    // 80 pixels.
    m_pairedList->setMaximumHeight(m_pairedList->fontMetrics().height() * 5);
    m_unpairButton->setObjectName(QStringLiteral("unpairButton"));
    m_unpairButton->setAutoDefault(false);
    auto* pairRow = new QHBoxLayout;
    pairRow->addWidget(m_pairedLabel, 1);
    pairRow->addWidget(m_pairButton);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("宛先ホスト名"), m_destinationLabel);
    form->addRow(QStringLiteral("送信する文字コード"), m_sendCodePageBox);
    form->addRow(QStringLiteral("受け取る相手"), m_acceptFromBox);
    form->addRow(m_safePasteBox);
    form->addRow(m_notifyBox);
    form->addRow(QStringLiteral("ペアリング"), pairRow);
    form->addRow(QStringLiteral("ペアリングした相手(&L)"), m_pairedList);
    form->addRow(QString(), m_unpairButton);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // The dialog keeps to the size its contents ask for, also when a label's text changes, and the
    // user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Hangs on accepted, so Cancel, Escape and the close box change nothing.
    connect(this, &QDialog::accepted, this, [this] { Q_EMIT chosen(m_host, choices()); });
    connect(m_pairButton, &QPushButton::clicked, this, &PeerSettingsDialog::pairRequested);
    connect(m_unpairButton, &QPushButton::clicked, this, [this] {
        // The host comes from the item's data, not its text, and with no current item nothing is
        // asked.
        if (const QListWidgetItem* item = m_pairedList->currentItem())
            Q_EMIT unpairRequested(item->data(Qt::UserRole).toByteArray());
    });
    connect(m_pairedList, &QListWidget::currentRowChanged, this,
            [this](int row) { m_unpairButton->setEnabled(row >= 0); });
    // The list starts empty, and its signal comes only when the current row changes, so the first
    // state is set by hand.
    m_unpairButton->setEnabled(false);
}

void PeerSettingsDialog::showPairings(const QList<QByteArray>& hosts, bool destinationPaired) {
    m_pairedLabel->setText(destinationPaired ? QStringLiteral("宛先とペアリング済み")
                                             : QStringLiteral("宛先とはペアリングしていません"));
    // The list is rebuilt from nothing, so a selection made before is lost and the user picks
    // again before unpairing.
    m_pairedList->clear();
    for (const QByteArray& host : hosts) {
        auto* item = new QListWidgetItem(HostEdit::textOf(host), m_pairedList);
        // The text is only for reading; the bytes kept here are what unpairRequested hands back,
        // so the host returns exactly as it was given.
        item->setData(Qt::UserRole, host);
    }
    // Taken from the list itself after the refill, whether or not refilling it reported a change
    // of row.
    m_unpairButton->setEnabled(m_pairedList->currentRow() >= 0);
}

// Overwrites every choice, so edits left behind by a Cancel do not turn up at the next showing.
void PeerSettingsDialog::present(const QByteArray& host, const core::PeerChoices& choices) {
    m_host = host;
    // As the host field shows it.
    m_destinationLabel->setText(HostEdit::textOf(host));
    m_sendCodePageBox->setCurrentIndex(
        m_sendCodePageBox->findData(QVariant::fromValue(choices.sendCodePage)));
    m_acceptFromBox->setCurrentIndex(
        m_acceptFromBox->findData(QVariant::fromValue(choices.acceptFrom)));
    m_safePasteBox->setChecked(choices.safePaste);
    m_notifyBox->setChecked(choices.notify);
    m_sendCodePageBox->setFocus();
    // Shown without a loop of its own: the call returns at once, and the answer comes later as the
    // chosen signal.
    QDialog::show();
    raise();
    activateWindow();
}

// Reads the widgets as they stand, confirmed or not; the dialog keeps no other copy of the
// choices.
core::PeerChoices PeerSettingsDialog::choices() const {
    return {.sendCodePage = m_sendCodePageBox->currentData().value<SendCodePage>(),
            .acceptFrom = m_acceptFromBox->currentData().value<AcceptFrom>(),
            .safePaste = m_safePasteBox->isChecked(),
            .notify = m_notifyBox->isChecked()};
}
