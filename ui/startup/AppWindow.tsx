// The main window with the screens built beside it plugged in: the settings
// dialog, and the update notice once per window.
import { SettingsDialog } from "../settings/SettingsDialog";
import { UpdateNotice } from "../settings/UpdateNotice";
import { MainWindow, type ShellScreens, type WindowMemory } from "../shell/MainWindow";

export interface AppWindowProps {
  screens?: ShellScreens;
  memory?: WindowMemory;
}

export function AppWindow({ screens = {}, memory }: AppWindowProps) {
  const plugged: ShellScreens = {
    ...screens,
    dialogs: { settings: (_dialog, close) => <SettingsDialog onClose={close} />, ...screens.dialogs },
  };
  return (
    <>
      <MainWindow screens={plugged} memory={memory} />
      <UpdateNotice />
    </>
  );
}
