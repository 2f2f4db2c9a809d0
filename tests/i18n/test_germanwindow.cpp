// The real window on Qt's offscreen platform with the German catalogue.
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "core/buildinfo.h"
#include "app/loop.h"
#include "i18n/catalogue.h"
#include "tests/support/workfolder.h"
#include "tests/support/qt_widgets.h"
#include "ui/qtwindow.h"

namespace qan::test {
namespace {

QAction* item(QWidget* top, const QString& menu, const QString& text) {
    for (QAction* entry : top->findChild<QMenuBar*>()->actions())
        if (entry->text() == menu)
            for (QAction* action : entry->menu()->actions())
                if (action->text() == text) return action;
    return nullptr;
}

class GermanWindowTest : public WorkFolderTest {};

TEST_F(GermanWindowTest, LabelsAreGermanAndTheMenuStillActs) {
    application();
    installcatalogues();
    selectcatalogue("de");
    s.settings["folder"] = folder.string();
    const std::unique_ptr<Window> qtwindow = makeqtwindow(s);
    s.window = qtwindow.get();
    const QString title =
        QString("QAN-Setup-Tool v") + QString::fromLatin1(qan::programversion.data(), qan::programversion.size());
    QWidget* top = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == title) top = widget;
    ASSERT_NE(top, nullptr);

    QStringList menus;
    for (QAction* menu : top->findChild<QMenuBar*>()->actions()) {
        QStringList items;
        for (QAction* action : menu->menu()->actions()) items << action->text();
        menus << menu->text() + ": " + items.join(", ");
    }
    EXPECT_EQ(menus,
              QStringList({"Einstellungen: Aktuelle Einstellungen als Standard speichern, Einheit wechseln, "
                           "Gedruckte Gewichte in das aktive Programm tippen, Live-Gewicht auf diesem PC "
                           "bereitstellen, An den Broker des Standorts senden, Passwort für den Broker..., Waagen "
                           "suchen, Beenden",
                           "Ansicht: Diagramm und Statistik", "Hilfe: Über...", "Sprache: Englisch, Deutsch", "Archiv: Archiv prüfen"}));
    QStringList frames;
    for (QGroupBox* frame : top->findChildren<QGroupBox*>()) frames << frame->title();
    EXPECT_EQ(frames,
              QStringList({"Gewicht", "Verbindung - Port", "Kanal - Daten", "Pfad", "Fernbedienung", "Protokoll"}));
    const std::pair<const char*, const char*> buttons[] = {
        {"-connect-", "Verbinden"}, {"-read-", "Daten lesen"}, {"-del-", "Alle Daten löschen"},
        {"browser", "Durchsuchen"}, {"-tara-", "Tara"},        {"-null-", "Null"},
        {"-print-", "Drucken"},     {"-add-", "Addieren"},     {"-total-", "Summe"}};
    for (const auto& [key, label] : buttons) {
        auto* button = top->findChild<QPushButton*>(key);
        ASSERT_NE(button, nullptr) << key;
        EXPECT_EQ(button->text().toStdString(), label) << key;
    }

    // The German words fit the display without moving it.
    QWidget* weight = top->findChild<QWidget*>("weight");
    ASSERT_NE(weight, nullptr);
    const QRect place = weight->geometry();
    for (const char* shown : {"Fehler", "warte 70", "lese", "-0.000099999t", ""}) {
        s.window->settext("weight", shown);
        s.window->repaint();
        QApplication::processEvents();
        EXPECT_EQ(weight->geometry(), place) << shown;
    }

    QAction* changeunit = item(top, "Einstellungen", "Einheit wechseln");
    QAction* exit = item(top, "Einstellungen", "Beenden");
    ASSERT_TRUE(changeunit && exit);
    changeunit->trigger();
    exit->trigger();
    main(s);
    EXPECT_EQ(s.settings.get("unit"), "t");
    EXPECT_FALSE(top->isVisible());
}

}  // namespace
}  // namespace qan::test
