// The visitors of the organisation's web site, on the web-visitor view: one row per visitor,
// most recent visit first, with picture, name, where the visitor comes from, the message
// counts, the visit count and how long ago the last visit was. Visitors whose visit goes on
// are drawn in colour, the others grey. A visitor who begins a visit or writes brings the
// visitor's chat window forward; a removed visitor's row goes and its window closes. A timer
// repaints the list every 10 seconds so that the ages stay current.
#pragma once

#include "listviews/ZVS_Base.h"

#include <QImage>

class QTimer;
class TWebVisitor;

class TZVS_WebVisitors : public TZVS_Base {
public:
    explicit TZVS_WebVisitors(QObject *AOwner);
    ~TZVS_WebVisitors() override;

    // Rebuilds the rows from the visitor manager's list; after every sign-in.
    void InitWhenLoginSuccess();
    bool HasNoData() const { return FHasNoData; }
    TZone *CurrentPopupZone() const { return FCurrentPopupZone; }
    // Latest visit first.
    static void SortWebVisitorList(TZoneList &AList);
    // The row of a visitor id, or none.
    static TZone *FindVisitorZone(TZoneList &AList, qint32 AVisitorID);
    static TWebVisitor *VisitorOf(const TZone *AZone);
    // The repaint that keeps the ages current.
    QTimer *IdleTimer() const { return FIdleTimer; }

    void OnClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                     int AHitTestIndex) override;
    void OnDblClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                        int AHitTestIndex) override;
    void OnZonePopup(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY) override;
    void OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                    const QRect &ARect) override;
    void OnDrawClient(QObject *ASender, QPainter &APainter, const QRect &ARect) override;

private:
    void InstallBindingEvents();
    void BeginSession(TWebVisitor *AVisitor);
    void RemoveVisitor(TWebVisitor *AVisitor);

    bool FHasNoData = true;
    TZone *FCurrentPopupZone = nullptr;
    QTimer *FIdleTimer = nullptr;
    QImage FLargeWebVisitorImage, FNoData_WebVisitors;
};

// The one web-visitor list of the program, owned by the zone view.
extern TZVS_WebVisitors *gZVS_WebVisitors;
// Creates the list for the page's view the first time, or detaches it; then attaches it to
// APage. Without a page on the first call nothing is created.
void InitZVS_WebVisitors(TRyZonePage *APage);
