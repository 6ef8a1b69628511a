#include "Application.h"

#include <QDir>
#include <QIcon>
#include <QMessageBox>
#include <stdexcept>

#include "ErrorReport.h"
#include "Form.h"

TApplication* Application = nullptr;

namespace {

// Qt keeps references to argc and argv for its whole life.
int g_argc = 1;
char g_programName[] = "Zavrine";
char* g_argv[] = {g_programName, nullptr};

// Qt must not let an exception escape into its own code; anything that slips past the
// handlers' own dispatch is caught here as a last resort.
class TGuardedApplication final : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
      ReportException(error);
    } catch (...) {
      ReportUnknownException();
    }
    return false;
  }
};

}  // namespace

TApplication::TApplication() { Application = this; }

TApplication::~TApplication() {
  if (Application == this) {
    Application = nullptr;
    SetErrorHandler({});
  }
}

void TApplication::Initialize() {
  if (QCoreApplication::instance() == nullptr) FQtApplication = std::make_unique<TGuardedApplication>(g_argc, g_argv);
  SetErrorHandler([this](const std::exception& error) { HandleException(error); });
  // The application icon, in every size the program carries; forms without an icon of
  // their own, and the taskbar, show it.
  QIcon icon;
  for (const QString& name : QDir(QStringLiteral(":/MAINICON")).entryList(QDir::Files))
    icon.addFile(QStringLiteral(":/MAINICON/") + name);
  if (!icon.isNull()) QApplication::setWindowIcon(icon);
}

void TApplication::AfterConstruction(TForm& form) { form.DoCreate(); }

void TApplication::Run() {
  if (FMainForm == nullptr) return;
  FMainForm->setAttribute(Qt::WA_DeleteOnClose);
  FMainForm->Show();
  QApplication::exec();
}

void TApplication::HandleException(const std::exception& error) {
  if (OnException) {
    OnException(error);
    return;
  }
  QWidget* parent = FMainForm != nullptr && FMainForm->isVisible() ? FMainForm.data() : nullptr;
  QMessageBox::critical(parent, QApplication::applicationName(), QString::fromUtf8(error.what()));
}
