// The main window with the screens built beside it plugged in: the settings,
// import, export and version history dialogs, the sign-up offered on the
// welcome panel, sync on demand, and the update notice once per window.
import { useState } from "preact/hooks";
import { ExportDialog } from "../../importexport/dialog/ExportDialog";
import { ImportDialog } from "../../importexport/dialog/ImportDialog";
import { AccountDialog } from "../account/AccountDialog";
import { RecoveryKeyDialog } from "../account/RecoveryKeyDialog";
import { useApp } from "../app";
import { HistoryDialog } from "../history/HistoryDialog";
import { SettingsDialog } from "../settings/SettingsDialog";
import { UpdateNotice } from "../settings/UpdateNotice";
import { MainWindow, type ShellScreens, type WindowMemory } from "../shell/MainWindow";

export interface AppWindowProps {
  screens?: ShellScreens;
  memory?: WindowMemory;
}

type AccountStep = { kind: "signup" } | { kind: "recovery"; key: string };

export function AppWindow({ screens = {}, memory }: AppWindowProps) {
  const { scheduler } = useApp().services;
  const [step, setStep] = useState<AccountStep | null>(null);
  const plugged: ShellScreens = {
    syncNow: () => void scheduler.syncNow(),
    signUp: () => setStep({ kind: "signup" }),
    ...screens,
    dialogs: {
      settings: (_dialog, close) => <SettingsDialog onClose={close} />,
      import: (_dialog, close) => <ImportDialog onClose={close} />,
      export: (_dialog, close) => <ExportDialog onClose={close} />,
      history: (dialog, close) => <HistoryDialog noteId={dialog.noteId} onClose={close} />,
      ...screens.dialogs,
    },
  };
  return (
    <>
      <MainWindow screens={plugged} memory={memory} />
      {step?.kind === "signup" && (
        <AccountDialog mode="signup" onClose={() => setStep(null)} onSignedUp={(key) => setStep({ kind: "recovery", key })} />
      )}
      {step?.kind === "recovery" && <RecoveryKeyDialog recoveryKey={step.key} onClose={() => setStep(null)} />}
      <UpdateNotice />
    </>
  );
}
