// The list of server connection entries as the network window and the options dialog's
// network page both show it: one row per entry, added, changed and removed through the entry
// dialog and written to Network.xml at once. Every open list follows the changes made
// through any other, so that no row outlives or mistakes its entry.
#pragma once

#include <QImage>
#include <QObject>

class QPainter;
class QRect;
class TNetworkItem;
class TNetworkOptions;
class TRySpeedButton;
class TRyZoneView;
class TZone;

class TNetworkList : public QObject {
    Q_OBJECT

public:
    // Draws and fills AList, and answers the two buttons.
    TNetworkList(TRyZoneView *AList, TRySpeedButton *AAdd, TRySpeedButton *ARemove);
    ~TNetworkList() override;

    // One row per entry, in the entries' order.
    void LoadNetworkItems();
    // Asks for a new entry and appends it.
    void btnAddNetworkClick();
    // Asks to remove the selected entry.
    void btnRemoveNetworkClick();
    // Changes the entry of a row in place.
    void EditNetworkItem(TZone *AZone);
    // The row's entry: its place in the list.
    static int IndexOf(const TZone *AZone);

private:
    void DrawNetworkItem(QPainter &APainter, TZone *AZone, const QRect &ARect);
    static int FindAgain(TNetworkOptions &ANetworks, const TNetworkItem &AShown);
    // Every open list shows the entries as they are now.
    static void ReloadAll();

    TRyZoneView *FList;
    QImage FZoneSelected;
};
