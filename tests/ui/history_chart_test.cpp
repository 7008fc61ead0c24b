#include <QTest>
class HistoryChartTest : public QObject { Q_OBJECT };
QTEST_MAIN(HistoryChartTest)
#include "history_chart_test.moc"
