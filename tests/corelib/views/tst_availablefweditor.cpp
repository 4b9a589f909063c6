// ctest-label: gui
// The firmware choice editor and its delegate: the editor's controls and
// their initial state, filling from an offer (versions in list order, the
// selection, letter case, offers without the selection, empty offers; a
// second fill ends as a fill anew would), the cell values through a view's
// persistent editor (offer, no value, progress, -1, and -1 before any
// offer, which shows the controls greyed out), a cell that paints no text
// of its value, the progress text
// inside its bar at larger fonts with the window's style sheet, and what
// reaches the model: the size hint first, then role 258 for a choice and
// role 259 for an upload press; refills commit nothing. The module row is
// built without a bus; a status proxy records the writes and plays the
// firmware choice cell.
#include "flashtest.h"

#include "availablefwdelegate.h"
#include "availablefweditor.h"
#include "devicedata.h"
#include "devicehandlerdata.h"
#include "devicestatusmodel.h"
#include "dhtreemodel.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTreeView>

#include <memory>

namespace {

constexpr int kChoiceRole = Qt::UserRole + 2;
constexpr int kUploadRole = Qt::UserRole + 3;
constexpr int kFwPosition = 1; // position of id 20 in the module list
constexpr int kBlPosition = 2; // position of id 24
const QString kPort = QStringLiteral("COM3");
constexpr int kLayoutWaitMs = 5000; // an editor laid out into its resized cell

void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

tFirmwareDetails record(const QString &version, const QString &build = QString(),
                        int programType = ProgramTypeApplication)
{
    tFirmwareDetails details;
    details.moduleType = 0x00A3;
    details.programType = programType;
    details.versionText = version;
    details.build = build;
    return details;
}

tFirmwareDetailsList offer()
{
    return {record(QStringLiteral("2.09")), record(QStringLiteral("2.08"), QStringLiteral("rc1")),
            record(QStringLiteral("2.07"))};
}

QStringList boxTexts(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// The status proxy with the display value of the firmware choice cells
// played by the test, and every write recorded before it reaches the row.
class RecordingStatusModel : public DeviceStatusModel
{
public:
    using DeviceStatusModel::DeviceStatusModel;

    struct tWrite
    {
        int role;
        QVariant value;
    };

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole && index.parent().isValid()
            && (index.column() == kFwPosition || index.column() == kBlPosition))
            return cellValue;
        return DeviceStatusModel::data(index, role);
    }
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        writes.append({role, value});
        return DeviceStatusModel::setData(index, value, role);
    }
    // Changes the played cell value and tells the view.
    void setCellValue(const QModelIndex &index, const QVariant &value)
    {
        cellValue = value;
        emit dataChanged(index, index);
    }
    QList<int> writtenRoles() const
    {
        QList<int> roles;
        for (const tWrite &write : writes)
            roles << write.role;
        return roles;
    }

    QVariant cellValue;
    QList<tWrite> writes;
};

// The window's style sheet, which frames the progress bar.
QString windowStyleSheet()
{
    QFile file(QStringLiteral(":/testdata/stylesheet.qss"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The horizontal span of the bar's text: the columns holding white pixels
// (the sheet's text colour; the frame is grey, the chunk dark red).
bool textColumns(const QImage &image, int *first, int *last)
{
    *first = image.width();
    *last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.red() > 200 && pixel.green() > 200 && pixel.blue() > 200) {
                *first = qMin(*first, x);
                *last = qMax(*last, x);
            }
        }
    }
    return *last >= 0;
}

QVariant offerValue(const tFirmwareDetailsList &available, const tFirmwareDetails &selected)
{
    tFirmwareDelegateDetails details;
    details.available = available;
    details.selected = selected;
    return QVariant::fromValue(details);
}

} // namespace

class TestAvailableFWEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void freshEditorShowsNothing();
    void fillingListsVersionsAndSelects_data();
    void fillingListsVersionsAndSelects();
    void fillingAgainEndsAsAFillAnew_data();
    void fillingAgainEndsAsAFillAnew();
    void userChoiceMatchingNoRecordCommitsNothing();
    void uploadPressWithoutEntriesCommitsNothing();

    void cellValueDecidesWhatTheEditorShows_data();
    void cellValueDecidesWhatTheEditorShows();
    void ownTransferAfterAnotherShowsEnabledProgress();
    void blockedChoiceBeforeAnyOfferShowsGreyedOutControls();
    void cellPaintsNoTextOfItsValue_data();
    void cellPaintsNoTextOfItsValue();
    void progressTextStaysInsideItsBar_data();
    void progressTextStaysInsideItsBar();
    void userActionsWriteSizeHintThenChoiceOrUpload_data();
    void userActionsWriteSizeHintThenChoiceOrUpload();
    void refillWithSameOfferCommitsNothing();
    void storedEditorSizeBecomesTheCellSizeHint();
    void cellsOfOtherRowsGetTheBaseEditor();
    void editorIsDeletedLaterAndTakesTheCellRectangle();

private:
    // Opens the persistent editor of the module row's cell at position.
    AvailableFWEditor *openEditor(int position);

    std::unique_ptr<DeviceHandlerData> owner;
    std::unique_ptr<RecordingStatusModel> model;
    std::unique_ptr<QTreeView> view;
    QModelIndex cell;
};

void TestAvailableFWEditor::initTestCase()
{
    DeviceHandlerData::registerMetaTypes();
    DeviceData::registerMetaTypes();
    registerFirmwareMetaTypes();
}

void TestAvailableFWEditor::init()
{
    owner = std::make_unique<DeviceHandlerData>(nullptr, nullptr, nullptr, nullptr);
    QVERIFY(owner->addDeviceData(kPort, 5, 0x00A3));
    model = std::make_unique<RecordingStatusModel>(owner.get());
    model->setColumnIds({3}, {4, 5, 6}, {3, 20, 24});
    view = std::make_unique<QTreeView>();
    view->setModel(model.get());
    model->treeModel()->installDelegates(view.get());
    view->expandAll();
}

void TestAvailableFWEditor::cleanup()
{
    view.reset();
    model.reset();
    owner.reset();
    runDeferredDeletes();
}

AvailableFWEditor *TestAvailableFWEditor::openEditor(int position)
{
    cell = model->index(0, position, model->index(0, 0));
    view->openPersistentEditor(cell);
    return qobject_cast<AvailableFWEditor *>(view->indexWidget(cell));
}

// ---- The editor alone ---------------------------------------------------------------

void TestAvailableFWEditor::freshEditorShowsNothing()
{
    AvailableFWEditor editor;
    QVERIFY(editor.getVersionBox()->isHidden());
    QVERIFY(editor.getUploadButton()->isHidden());
    QVERIFY(editor.getProgressBar()->isHidden());
    QVERIFY(!editor.uploadRequested());
    QCOMPARE(editor.focusPolicy(), Qt::StrongFocus);
    QCOMPARE(editor.getVersionBox()->toolTip(), QStringLiteral("Select version"));
    QCOMPARE(editor.getUploadButton()->toolTip(), QStringLiteral("Start uploading"));
    QVERIFY(!editor.getUploadButton()->icon().isNull());
    for (QWidget *control : QList<QWidget *>{editor.getVersionBox(), editor.getUploadButton(),
                                             editor.getProgressBar()}) {
        QCOMPARE(control->property("uploadflat"), QVariant(true));
        QCOMPARE(control->parentWidget(), static_cast<QWidget *>(&editor));
    }
    QCOMPARE(editor.getProgressBar()->minimum(), 0);
    QCOMPARE(editor.getProgressBar()->maximum(), 100);
}

void TestAvailableFWEditor::fillingListsVersionsAndSelects_data()
{
    QTest::addColumn<tFirmwareDetailsList>("available");
    QTest::addColumn<tFirmwareDetails>("selection");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("currentIndex");
    QTest::addColumn<int>("selectedIndex"); // in available
    const tFirmwareDetailsList cased{record(QStringLiteral("3.0a")), record(QStringLiteral("3.0A"))};
    QTest::newRow("selection-offered")
        << offer() << record(QStringLiteral("2.08"), QStringLiteral("rc1"))
        << QStringList{"2.09", "2.08-rc1", "2.07"} << 1 << 1;
    QTest::newRow("selection-not-offered-takes-first")
        << offer() << record(QStringLiteral("1.00")) << QStringList{"2.09", "2.08-rc1", "2.07"}
        << 0 << 0;
    QTest::newRow("no-selection-takes-first")
        << offer() << tFirmwareDetails() << QStringList{"2.09", "2.08-rc1", "2.07"} << 0 << 0;
    QTest::newRow("case-twins-first-record-wins")
        << cased << record(QStringLiteral("3.0A")) << QStringList{"3.0a", "3.0A"} << 1 << 0;
}

void TestAvailableFWEditor::fillingListsVersionsAndSelects()
{
    QFETCH(tFirmwareDetailsList, available);
    QFETCH(tFirmwareDetails, selection);
    QFETCH(QStringList, texts);
    QFETCH(int, currentIndex);
    QFETCH(int, selectedIndex);

    AvailableFWEditor editor;
    QSignalSpy actions(&editor, &AvailableFWEditor::sigActionRequested);
    editor.setAvailableFirmware(available);
    editor.setSelectedFirmware(selection);

    QCOMPARE(boxTexts(editor.getVersionBox()), texts);
    QCOMPARE(editor.getVersionBox()->currentIndex(), currentIndex);
    QCOMPARE(editor.selectedFirmware().versionBuildText(),
             available.at(selectedIndex).versionBuildText());
    QVERIFY(!editor.getVersionBox()->isHidden());
    QVERIFY(!editor.getUploadButton()->isHidden());
    QVERIFY(editor.getProgressBar()->isHidden());
    QCOMPARE(actions.count(), 0); // filling is never a user choice
}

void TestAvailableFWEditor::fillingAgainEndsAsAFillAnew_data()
{
    // A first fill (offer and selection), optionally the user's pick of an
    // entry, then a second fill. The editor must end as one whose drop-down
    // was emptied before the second fill, so that it was filled anew.
    QTest::addColumn<tFirmwareDetailsList>("firstOffer");
    QTest::addColumn<tFirmwareDetails>("firstSelection");
    QTest::addColumn<int>("userPick"); // -1: none
    QTest::addColumn<tFirmwareDetailsList>("secondOffer");
    QTest::addColumn<tFirmwareDetails>("secondSelection");
    tFirmwareDetailsList renamed = offer();
    for (tFirmwareDetails &details : renamed)
        details.fileName = QStringLiteral("other.hex");
    const tFirmwareDetailsList cased{record(QStringLiteral("3.0a")), record(QStringLiteral("3.0A"))};
    const tFirmwareDetailsList reordered{offer().at(2), offer().at(0), offer().at(1)};
    QTest::newRow("same-offer-other-selection")
        << offer() << record(QStringLiteral("2.07")) << -1 << offer() << record(QStringLiteral("2.09"));
    QTest::newRow("same-offer-selection-gone")
        << offer() << record(QStringLiteral("2.07")) << -1 << offer() << record(QStringLiteral("1.00"));
    QTest::newRow("same-offer-no-selection")
        << offer() << record(QStringLiteral("2.07")) << -1 << offer() << tFirmwareDetails();
    QTest::newRow("user-picked-then-same-offer")
        << offer() << record(QStringLiteral("2.09")) << 2 << offer() << record(QStringLiteral("2.09"));
    QTest::newRow("same-texts-other-records")
        << offer() << record(QStringLiteral("2.08"), QStringLiteral("rc1")) << -1 << renamed
        << record(QStringLiteral("2.08"), QStringLiteral("rc1"));
    QTest::newRow("case-twins-again") << cased << record(QStringLiteral("3.0A")) << -1 << cased
                                      << record(QStringLiteral("3.0A"));
    QTest::newRow("other-order") << offer() << record(QStringLiteral("2.07")) << -1 << reordered
                                 << record(QStringLiteral("2.07"));
    QTest::newRow("offer-withdrawn") << offer() << record(QStringLiteral("2.07")) << -1
                                     << tFirmwareDetailsList() << record(QStringLiteral("2.07"));
}

void TestAvailableFWEditor::fillingAgainEndsAsAFillAnew()
{
    QFETCH(tFirmwareDetailsList, firstOffer);
    QFETCH(tFirmwareDetails, firstSelection);
    QFETCH(int, userPick);
    QFETCH(tFirmwareDetailsList, secondOffer);
    QFETCH(tFirmwareDetails, secondSelection);

    AvailableFWEditor refilled;
    AvailableFWEditor fresh;
    for (AvailableFWEditor *editor : {&refilled, &fresh}) {
        editor->setAvailableFirmware(firstOffer);
        editor->setSelectedFirmware(firstSelection);
        if (userPick >= 0)
            editor->getVersionBox()->setCurrentIndex(userPick);
    }
    fresh.setAvailableFirmware({});
    QVERIFY(fresh.getVersionBox()->count() == 0);
    QSignalSpy actions(&refilled, &AvailableFWEditor::sigActionRequested);
    for (AvailableFWEditor *editor : {&refilled, &fresh}) {
        editor->setAvailableFirmware(secondOffer);
        editor->setSelectedFirmware(secondSelection);
    }

    QCOMPARE(boxTexts(refilled.getVersionBox()), boxTexts(fresh.getVersionBox()));
    QCOMPARE(refilled.getVersionBox()->currentIndex(), fresh.getVersionBox()->currentIndex());
    QCOMPARE(refilled.selectedFirmware().versionBuildText(),
             fresh.selectedFirmware().versionBuildText());
    QCOMPARE(refilled.selectedFirmware().fileName, fresh.selectedFirmware().fileName);
    QCOMPARE(refilled.getVersionBox()->isHidden(), fresh.getVersionBox()->isHidden());
    QCOMPARE(refilled.getUploadButton()->isHidden(), fresh.getUploadButton()->isHidden());
    QCOMPARE(actions.count(), 0); // filling is never a user choice
}

void TestAvailableFWEditor::userChoiceMatchingNoRecordCommitsNothing()
{
    AvailableFWEditor editor;
    editor.setAvailableFirmware(offer());
    QSignalSpy actions(&editor, &AvailableFWEditor::sigActionRequested);
    QVERIFY(QMetaObject::invokeMethod(&editor, "selectedFWChanged",
                                      Q_ARG(QString, QStringLiteral("9.99"))));
    QCOMPARE(actions.count(), 0);
    QCOMPARE(editor.selectedFirmware().versionText, QString());
    // Matching ignores letter case.
    QVERIFY(QMetaObject::invokeMethod(&editor, "selectedFWChanged",
                                      Q_ARG(QString, QStringLiteral("2.08-RC1"))));
    QCOMPARE(actions.count(), 1);
    QCOMPARE(editor.selectedFirmware().versionBuildText(), QStringLiteral("2.08-rc1"));
}

void TestAvailableFWEditor::uploadPressWithoutEntriesCommitsNothing()
{
    AvailableFWEditor editor;
    editor.setAvailableFirmware({});
    QVERIFY(editor.getVersionBox()->isHidden());
    QVERIFY(editor.getUploadButton()->isHidden());
    QSignalSpy actions(&editor, &AvailableFWEditor::sigActionRequested);
    editor.getUploadButton()->click();
    QVERIFY(editor.uploadRequested());
    QCOMPARE(actions.count(), 0);
}

// ---- Through the view and the delegate -------------------------------------------------

void TestAvailableFWEditor::cellValueDecidesWhatTheEditorShows_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("choiceShown");
    QTest::addColumn<bool>("progressShown");
    QTest::addColumn<QString>("progressText");
    const QVariant offered = offerValue(offer(), record(QStringLiteral("2.07")));
    QTest::newRow("offer") << offered << true << true << false << QString();
    QTest::newRow("no-value-hides-choice") << QVariant() << true << false << false << QString();
    QTest::newRow("empty-offer-hides-choice")
        << offerValue({}, tFirmwareDetails()) << true << false << false << QString();
    QTest::newRow("progress-zero") << QVariant(0) << true << false << true << "0% - 2.09";
    QTest::newRow("progress-45") << QVariant(45) << true << false << true << "45% - 2.09";
    // -1 greys the editor out and leaves the drop-down and button as they were.
    QTest::newRow("minus-one-disables") << QVariant(-1) << false << true << false << QString();
}

void TestAvailableFWEditor::cellValueDecidesWhatTheEditorShows()
{
    QFETCH(QVariant, value);
    QFETCH(bool, enabled);
    QFETCH(bool, choiceShown);
    QFETCH(bool, progressShown);
    QFETCH(QString, progressText);

    // Every editor starts from an offer with 2.09 chosen.
    model->cellValue = offerValue(offer(), record(QStringLiteral("2.09")));
    AvailableFWEditor *editor = openEditor(kFwPosition);
    QVERIFY(editor);
    QCOMPARE(editor->selectedFirmware().versionText, QStringLiteral("2.09"));
    QVERIFY(!editor->getVersionBox()->isHidden());

    model->setCellValue(cell, value);
    QCOMPARE(editor->isEnabled(), enabled);
    QCOMPARE(!editor->getVersionBox()->isHidden(), choiceShown);
    QCOMPARE(!editor->getUploadButton()->isHidden(), choiceShown);
    QCOMPARE(!editor->getProgressBar()->isHidden(), progressShown);
    if (progressShown) {
        QCOMPARE(editor->getProgressBar()->text(), progressText);
    }
    if (choiceShown && enabled) {
        QCOMPARE(boxTexts(editor->getVersionBox()), (QStringList{"2.09", "2.08-rc1", "2.07"}));
        QCOMPARE(editor->getVersionBox()->currentText(), QStringLiteral("2.07"));
    }
    QVERIFY(model->writes.isEmpty());

    // The offer coming back brings the drop-down back, enabled.
    model->setCellValue(cell, offerValue(offer(), record(QStringLiteral("2.09"))));
    QVERIFY(editor->isEnabled());
    QVERIFY(!editor->getVersionBox()->isHidden());
    QVERIFY(editor->getProgressBar()->isHidden());
    QVERIFY(model->writes.isEmpty());
}

// During "Upload All" a module's cells read -1 while another module of the
// port uploads, then its own progress: the bar of the running transfer is
// never greyed out.
void TestAvailableFWEditor::ownTransferAfterAnotherShowsEnabledProgress()
{
    model->cellValue = offerValue(offer(), record(QStringLiteral("2.09")));
    AvailableFWEditor *editor = openEditor(kFwPosition);
    QVERIFY(editor);

    model->setCellValue(cell, QVariant(-1));
    QVERIFY(!editor->isEnabled());
    model->setCellValue(cell, QVariant(0));
    QVERIFY(editor->isEnabled());
    QVERIFY(!editor->getProgressBar()->isHidden());
    QCOMPARE(editor->getProgressBar()->text(), QStringLiteral("0% - 2.09"));
    model->setCellValue(cell, QVariant(-1));
    model->setCellValue(cell, QVariant(60));
    QVERIFY(editor->isEnabled());
    QCOMPARE(editor->getProgressBar()->text(), QStringLiteral("60% - 2.09"));
    QVERIFY(model->writes.isEmpty());
}

// A row that comes while nothing can be chosen (a recovery runs on its
// port) has -1 as its first value: the editor shows its drop-down and
// button greyed out, not an empty cell; the offer fills them once the
// choice is free, and no value hides them again.
void TestAvailableFWEditor::blockedChoiceBeforeAnyOfferShowsGreyedOutControls()
{
    model->cellValue = QVariant(-1);
    AvailableFWEditor *editor = openEditor(kFwPosition);
    QVERIFY(editor);
    QVERIFY(!editor->isEnabled());
    QVERIFY(!editor->getVersionBox()->isHidden());
    QVERIFY(!editor->getUploadButton()->isHidden());
    QVERIFY(editor->getProgressBar()->isHidden());
    QCOMPARE(editor->getVersionBox()->count(), 0);

    model->setCellValue(cell, offerValue(offer(), record(QStringLiteral("2.07"))));
    QVERIFY(editor->isEnabled());
    QCOMPARE(boxTexts(editor->getVersionBox()), (QStringList{"2.09", "2.08-rc1", "2.07"}));
    QCOMPARE(editor->getVersionBox()->currentText(), QStringLiteral("2.07"));

    model->setCellValue(cell, QVariant());
    QVERIFY(editor->isEnabled());
    QVERIFY(editor->getVersionBox()->isHidden());
    QVERIFY(editor->getUploadButton()->isHidden());
    QVERIFY(model->writes.isEmpty());
}

void TestAvailableFWEditor::cellPaintsNoTextOfItsValue_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("minus-one") << QVariant(-1);
    QTest::newRow("progress") << QVariant(45);
    QTest::newRow("offer") << offerValue(offer(), record(QStringLiteral("2.07")));
}

// What the delegate paints under the editor (and before the editor is
// opened) is the empty cell, whatever the value: never "-1" or a bare
// percentage.
void TestAvailableFWEditor::cellPaintsNoTextOfItsValue()
{
    QFETCH(QVariant, value);
    cell = model->index(0, kFwPosition, model->index(0, 0));
    auto *delegate = qobject_cast<AvailableFWDelegate *>(view->itemDelegate(cell));
    QVERIFY(delegate);
    // baseDelegate: as the base delegate paints it, text included.
    const auto painted = [&](const QVariant &shown, bool baseDelegate) {
        model->cellValue = shown;
        QImage image(QSize(120, 24), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QStyleOptionViewItem option;
        option.initFrom(view.get());
        option.rect = image.rect();
        option.widget = view.get();
        QPainter painter(&image);
        if (baseDelegate)
            delegate->QStyledItemDelegate::paint(&painter, option, cell);
        else
            delegate->paint(&painter, option, cell);
        return image;
    };
    const QImage empty = painted(QVariant(), false);
    QCOMPARE(painted(value, false), empty);
    // A number would show: the base delegate writes it into the cell.
    if (value.userType() == QMetaType::Int)
        QVERIFY(painted(value, true) != empty);
}

void TestAvailableFWEditor::progressTextStaysInsideItsBar_data()
{
    QTest::addColumn<qreal>("fontScale");
    QTest::newRow("font-100-percent") << 1.0;
    QTest::newRow("font-150-percent") << 1.5; // a laptop at 150 % scaling
    QTest::newRow("font-200-percent") << 2.0;
}

// A finished transfer reads "100% - 1.08-140": in a column sized to its
// contents, at any font size, the text keeps clear of the bar's frame, and
// the bar asks for no other width while the percentage moves.
void TestAvailableFWEditor::progressTextStaysInsideItsBar()
{
    QFETCH(qreal, fontScale);
    // The sheet's margin around the bar and the chunk's margin inside it.
    constexpr int kFrameInsetPx = 2 + 1;
    const QString sheet = windowStyleSheet();
    QVERIFY(!sheet.isEmpty());
    view->setStyleSheet(sheet);
    // Every font larger, as a higher font resolution makes them.
    const QFont normalFont = QApplication::font();
    const auto restoreFont = qScopeGuard([normalFont]() { QApplication::setFont(normalFont); });
    QFont font = normalFont;
    font.setPointSizeF(font.pointSizeF() * fontScale);
    QApplication::setFont(font);

    model->cellValue = offerValue({record(QStringLiteral("1.08"), QStringLiteral("140"))},
                                  record(QStringLiteral("1.08"), QStringLiteral("140")));
    AvailableFWEditor *editor = openEditor(kFwPosition);
    QVERIFY(editor);
    model->setCellValue(cell, QVariant(5));
    QProgressBar *bar = editor->getProgressBar();
    QCOMPARE(bar->font().pointSizeF(), font.pointSizeF());
    const QSize startHint = bar->sizeHint();
    model->setCellValue(cell, QVariant(100));
    QCOMPARE(bar->text(), QStringLiteral("100% - 1.08-140"));
    QCOMPARE(bar->sizeHint(), startHint);

    view->resize(800, 200);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    view->resizeColumnToContents(kFwPosition);
    QTRY_COMPARE_WITH_TIMEOUT(bar->width(), view->columnWidth(kFwPosition), kLayoutWaitMs);
    QVERIFY(bar->width() >= bar->sizeHint().width());

    const QImage picture = bar->grab().toImage();
    int first = 0;
    int last = 0;
    QVERIFY(textColumns(picture, &first, &last));
    QVERIFY2(first > kFrameInsetPx && last < picture.width() - 1 - kFrameInsetPx,
             qPrintable(QStringLiteral("text in columns %1 to %2 of a bar %3 wide")
                            .arg(first).arg(last).arg(picture.width())));
}

void TestAvailableFWEditor::userActionsWriteSizeHintThenChoiceOrUpload_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QStringList>("actions");     // "choose:<index>" or "upload"
    QTest::addColumn<QList<int>>("roles");        // roles written, in order
    QTest::addColumn<QStringList>("versions");    // the record of each 258/259 write
    QTest::newRow("choice")
        << kFwPosition << QStringList{"choose:2"} << QList<int>{Qt::SizeHintRole, kChoiceRole}
        << QStringList{"2.07"};
    QTest::newRow("upload-shown-version")
        << kFwPosition << QStringList{"upload"} << QList<int>{Qt::SizeHintRole, kUploadRole}
        << QStringList{"2.08-rc1"};
    QTest::newRow("choice-then-upload")
        << kBlPosition << QStringList{"choose:0", "upload"}
        << QList<int>{Qt::SizeHintRole, kChoiceRole, Qt::SizeHintRole, kUploadRole}
        << QStringList{"2.09", "2.09"};
    QTest::newRow("two-presses-two-requests")
        << kFwPosition << QStringList{"upload", "upload"}
        << QList<int>{Qt::SizeHintRole, kUploadRole, Qt::SizeHintRole, kUploadRole}
        << QStringList{"2.08-rc1", "2.08-rc1"};
}

void TestAvailableFWEditor::userActionsWriteSizeHintThenChoiceOrUpload()
{
    QFETCH(int, position);
    QFETCH(QStringList, actions);
    QFETCH(QList<int>, roles);
    QFETCH(QStringList, versions);

    model->cellValue = offerValue(offer(), record(QStringLiteral("2.08"), QStringLiteral("rc1")));
    AvailableFWEditor *editor = openEditor(position);
    QVERIFY(editor);
    QVERIFY(editor->isEnabled());
    QSignalSpy requests(editor, &AvailableFWEditor::sigActionRequested);

    for (const QString &action : actions) {
        if (action == QLatin1String("upload"))
            editor->getUploadButton()->click();
        else
            editor->getVersionBox()->setCurrentIndex(action.section(':', 1).toInt());
    }
    QCOMPARE(requests.count(), actions.size());
    QCOMPARE(model->writtenRoles(), roles);
    QStringList written;
    for (const RecordingStatusModel::tWrite &write : model->writes) {
        if (write.role == Qt::SizeHintRole) {
            QCOMPARE(write.value.toSize(), editor->sizeHint());
            continue;
        }
        QVERIFY(write.value.canConvert<tFirmwareDetails>());
        written << write.value.value<tFirmwareDetails>().versionBuildText();
    }
    QCOMPARE(written, versions);
}

void TestAvailableFWEditor::refillWithSameOfferCommitsNothing()
{
    const QVariant value = offerValue(offer(), record(QStringLiteral("2.07")));
    model->cellValue = value;
    AvailableFWEditor *editor = openEditor(kBlPosition);
    QVERIFY(editor);
    QSignalSpy requests(editor, &AvailableFWEditor::sigActionRequested);
    model->setCellValue(cell, value);
    model->setCellValue(cell, value);
    QCOMPARE(requests.count(), 0);
    QVERIFY(model->writes.isEmpty());
    QCOMPARE(editor->getVersionBox()->currentText(), QStringLiteral("2.07"));
    QVERIFY(!editor->uploadRequested());
}

void TestAvailableFWEditor::storedEditorSizeBecomesTheCellSizeHint()
{
    model->cellValue = offerValue(offer(), record(QStringLiteral("2.09")));
    AvailableFWEditor *editor = openEditor(kFwPosition);
    QVERIFY(editor);
    auto *delegate = qobject_cast<AvailableFWDelegate *>(view->itemDelegate(cell));
    QVERIFY(delegate);
    QStyleOptionViewItem option;
    option.initFrom(view.get());
    // No stored size yet: the base size hint.
    QCOMPARE(model->data(cell, Qt::SizeHintRole).toSize(), QSize(-1, -1));
    QCOMPARE(delegate->sizeHint(option, cell), delegate->QStyledItemDelegate::sizeHint(option, cell));

    editor->getVersionBox()->setCurrentIndex(1);
    const QSize editorSize = editor->sizeHint();
    QVERIFY(editorSize.isValid());
    // The module row stored the size the delegate wrote.
    QCOMPARE(model->data(cell, Qt::SizeHintRole).toSize(), editorSize);
    QCOMPARE(delegate->sizeHint(option, cell), editorSize);
    // The other choice cell keeps its own (still unset) size.
    const QModelIndex blCell = model->index(0, kBlPosition, model->index(0, 0));
    QCOMPARE(model->data(blCell, Qt::SizeHintRole).toSize(), QSize(-1, -1));
}

void TestAvailableFWEditor::cellsOfOtherRowsGetTheBaseEditor()
{
    model->cellValue = offerValue(offer(), tFirmwareDetails());
    auto *delegate = qobject_cast<AvailableFWDelegate *>(view->itemDelegateForColumn(kFwPosition));
    QVERIFY(delegate);
    QStyleOptionViewItem option;
    // The port row's cell at the same position is no module cell.
    const QModelIndex portCell = model->index(0, kFwPosition);
    std::unique_ptr<QWidget> portEditor(delegate->createEditor(view->viewport(), option, portCell));
    QVERIFY(!qobject_cast<AvailableFWEditor *>(portEditor.get()));
    // A plain model's cell is no module cell either.
    QStandardItemModel plain(1, 3);
    plain.setData(plain.index(0, kFwPosition), QStringLiteral("text"));
    std::unique_ptr<QWidget> plainEditor(
        delegate->createEditor(view->viewport(), option, plain.index(0, kFwPosition)));
    QVERIFY(!qobject_cast<AvailableFWEditor *>(plainEditor.get()));
    // A module cell gets the firmware editor.
    const QModelIndex moduleCell = model->index(0, kFwPosition, model->index(0, 0));
    std::unique_ptr<QWidget> editor(delegate->createEditor(view->viewport(), option, moduleCell));
    QVERIFY(qobject_cast<AvailableFWEditor *>(editor.get()));
}

void TestAvailableFWEditor::editorIsDeletedLaterAndTakesTheCellRectangle()
{
    model->cellValue = offerValue(offer(), tFirmwareDetails());
    AvailableFWEditor *opened = openEditor(kFwPosition);
    QVERIFY(opened);
    auto *delegate = qobject_cast<AvailableFWDelegate *>(view->itemDelegate(cell));
    QVERIFY(delegate);
    QStyleOptionViewItem option;
    option.rect = QRect(3, 4, 120, 22);
    auto *editor = qobject_cast<AvailableFWEditor *>(
        delegate->createEditor(view->viewport(), option, cell));
    QVERIFY(editor);
    delegate->updateEditorGeometry(editor, option, cell);
    QCOMPARE(editor->geometry(), option.rect);

    QPointer<QWidget> guard(editor);
    delegate->destroyEditor(editor, cell);
    QVERIFY(guard); // not at once
    runDeferredDeletes();
    QVERIFY(!guard);
}

FLASH_TEST_GUI_MAIN(TestAvailableFWEditor)
#include "tst_availablefweditor.moc"
