// SPDX-License-Identifier: Apache-2.0
#include "gui/window_session.h"

#include <QProgressBar>
#include <QStringList>

#include "gui/window_texts.h"
#include "workflow/update_workflow.h"
#include "workflow/updater.h"

namespace kelvara {
namespace {

QString fromLocal(const std::string& text) {
    return QString::fromLocal8Bit(text).trimmed();
}

// A field the session has not filled reads as empty or "NONE".
bool known(const std::string& field) {
    return !field.empty() && field != kLinkNone;
}

}  // namespace

WindowSession::WindowSession(VisaLibrary& visa, Sleeper& sleeper, ConsoleLog& log)
    : log_(log),
      ui_(dialog_),
      updater_(std::make_unique<Updater>(visa, sleeper, log_, keyWait_, ui_)),
      workflow_(std::make_unique<UpdateWorkflow>(*updater_, ui_, sleeper)) {
    dialog_.setHandlers({.select = [this] { workflow_->select(); },
                         .exit = [this] { workflow_->exit(); },
                         .probe = [this] { workflow_->startUp(); }});
    dialog_.setLog(&log_);
    QObject::connect(&dialog_, &UpdateDialog::probeEnded, &dialog_, [this] { showMeter(); });
    QObject::connect(&dialog_, &UpdateDialog::runEnded, &dialog_, [this] {
        showMeter();
        showOutcome();
    });
}

WindowSession::~WindowSession() {
    // A run still under way uses the workflow; let it end before the workflow goes.
    dialog_.waitForRun();
}

void WindowSession::startUp() {
    workflow_->startUp();
    showMeter();
}

int WindowSession::exec() {
    dialog_.show();
    dialog_.lookForMeter();
    return dialog_.exec();
}

QString WindowSession::meterLine() {
    const InstrumentSession& session = updater_->session();
    const std::string reply = session.identityField(IdentityField::IdnReply);
    if (known(reply)) {
        // The reply reads maker, model, serial number, firmware; the serial number and firmware
        // are the fields the core cut from it and from the resource name.
        const QStringList fields = fromLocal(reply).split(QLatin1Char(','));
        const QString model = fields.size() > 1 ? fields[1].trimmed() : fromLocal(reply);
        const std::string firmware = session.identityField(IdentityField::FirmwareVersion);
        return QString::fromUtf8(workflow_->lastRunFinished() ? kMeterIdentityBefore
                                                              : kMeterIdentity)
            .arg(model, fromLocal(session.identityField(IdentityField::SerialNumber)),
                 known(firmware) ? fromLocal(firmware) : QStringLiteral("?"));
    }
    if (!dialog_.selectWanted() && workflow_->statusText().empty()) {
        return QString::fromUtf8(kNoMeterFound);
    }
    return QString::fromUtf8(kInstrumentFound)
        .arg(QString::fromLocal8Bit(session.resourceDescriptor()));
}

void WindowSession::showMeter() {
    dialog_.setMeterLine(meterLine());
}

void WindowSession::showOutcome() {
    if (workflow_->lastRunFinished()) {
        dialog_.setOutcome(UpdateDialog::Outcome::Done);
    } else if (dialog_.progressBar()->isVisible()) {
        dialog_.setOutcome(UpdateDialog::Outcome::Failed);
    }
}

}  // namespace kelvara
