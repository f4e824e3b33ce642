#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "platform/Form.h"

#include <QTest>
#include <QTimer>

using namespace platform;

namespace {

struct Box {
    QString caption;
    QByteArray text;
};

// A window whose creation and close handlers do what each case asks of them.
class ProbeForm : public TForm {
public:
    ProbeForm() {
        OnCreate = [this](QObject*) {
            ++createSteps;
            if (failCreate)
                throw EFOpenError(QByteArrayLiteral("ファイル /x/lemora.ini は開けません"));
            ++createSteps;
        };
        OnClose = [this](QObject*, TCloseAction&) {
            ++closeRuns;
            if (failClose)
                throw EWriteError(QByteArrayLiteral("ストリームへの書き込みエラー"));
        };
    }
    static inline bool failCreate = false;
    bool failClose = false;
    int createSteps = 0;
    int closeRuns = 0;
};

} // namespace

class TestApplication : public QObject {
    Q_OBJECT
private:
    TApplication* app = nullptr;
    QList<Box> boxes;

private Q_SLOTS:
    void init() {
        boxes.clear();
        app->ErrorBoxHook = [this](const QString& caption, const QByteArray& text) {
            boxes.append({caption, text});
        };
    }

    void creationErrorIsShownAndCreationGoesOn() {
        ProbeForm* form = nullptr;
        ProbeForm::failCreate = true;
        app->CreateForm(form);
        ProbeForm::failCreate = false;
        QVERIFY(form != nullptr);
        QCOMPARE(form->createSteps, 1);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].caption, app->Title());
        QCOMPARE(boxes[0].text, QByteArray("ファイル /x/lemora.ini は開けません."));
        QVERIFY(!form->isVisible());
        delete form;
    }

    void failedCloseKeepsTheWindowAndTheProgram() {
        ProbeForm form;
        form.failClose = true;
        form.show();
        // The close runs to its end inside close(): had it ended the loop, exec would give 0.
        QTimer::singleShot(0, &form, [&] {
            form.close();
            QCoreApplication::exit(7);
        });
        QCOMPARE(app->exec(), 7);
        QCOMPARE(form.closeRuns, 1);
        QVERIFY(form.isVisible());
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QByteArray("ストリームへの書き込みエラー."));
    }

    void successfulCloseEndsTheLoopWithCodeZero() {
        ProbeForm form;
        form.show();
        QTimer::singleShot(0, &form, [&] { form.close(); });
        QCOMPARE(app->exec(), 0);
        QCOMPARE(form.closeRuns, 1);
        QVERIFY(!form.isVisible());
        QVERIFY(boxes.isEmpty());
    }

    void handlerErrorsReachTheBoxAfterTheEvent() {
        bool afterHandler = false;
        CallHandler([&] { throw ESocketError(QByteArrayLiteral("非同期ソケットエラー 10053")); });
        afterHandler = true;
        QVERIFY(boxes.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, 5000);
        QVERIFY(afterHandler);
        QCOMPARE(boxes[0].text, QByteArray("非同期ソケットエラー 10053."));
    }

    void errorOutsideOurClassesIsShownToo() {
        CallHandler([] { throw std::runtime_error("bad_alloc"); });
        QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, 5000);
        QCOMPARE(boxes[0].text, QByteArray("bad_alloc."));
    }

public:
    explicit TestApplication(TApplication* application)
        : app(application) {}
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TestApplication test(&app);
    return QTest::qExec(&test, argc, argv);
}
#include "tst_application.moc"
