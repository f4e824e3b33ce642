#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>

// Watches for message boxes from the running event loop, a modal box's own loop included:
// it notes each box as the user would see it and answers it with OK, as a user would.
class MessageBoxWatcher : public QObject {
public:
    struct Seen {
        QString caption;
        QString text;
        Qt::TextFormat format;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        Qt::WindowModality modality;
    };

    QList<Seen> seen;
    int answered = 0;
    // Runs while a newly seen box is open, before it is answered.
    std::function<void(const Seen&)> onOpen;

    MessageBoxWatcher() {
        connect(&m_timer, &QTimer::timeout, this, &MessageBoxWatcher::look);
        m_timer.start(5);
    }

    bool anyOpen() const {
        return std::ranges::any_of(QApplication::topLevelWidgets(), [](const QWidget* widget) {
            return qobject_cast<const QMessageBox*>(widget) != nullptr && widget->isVisible();
        });
    }

private:
    void look() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible() || m_known.contains(box))
                continue;
            m_known.append(box);
            const Seen now{box->windowTitle(),     box->text(),
                           box->textFormat(),      box->icon(),
                           box->standardButtons(), box->windowModality()};
            seen.append(now);
            if (onOpen)
                onOpen(now);
            ++answered;
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->done(0);
        }
    }

    QTimer m_timer;
    QList<QPointer<QMessageBox>> m_known;
};
