#include "app/qt/window_session.h"

#include "app/update_workflow.h"
#include "app/updater.h"

namespace kelvara {

WindowSession::WindowSession(VisaLibrary& visa, Sleeper& sleeper, ConsoleLog& log)
    : ui_(dialog_),
      updater_(std::make_unique<Updater>(visa, sleeper, log, keyWait_, ui_)),
      workflow_(std::make_unique<UpdateWorkflow>(*updater_, ui_, sleeper)) {
    dialog_.setHandlers({.select = [this] { workflow_->select(); },
                         .exit = [this] { workflow_->exit(); }});
}

WindowSession::~WindowSession() {
    // A run still under way uses the workflow; let it end before the workflow goes.
    dialog_.waitForRun();
}

void WindowSession::startUp() { workflow_->startUp(); }

int WindowSession::exec() {
    startUp();
    return dialog_.exec();
}

}  // namespace kelvara
