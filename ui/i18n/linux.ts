// The texts that read differently on Linux. The catalogues keep the wording
// written for the Mac; each change here names the text it replaces, so the
// two can be read side by side (and a test keeps them in step).
import type { sharedEn } from "./catalog/shared.en";
import type { shellEn } from "./catalog/shell.en";
import type { Entry, Language } from "./types";

export interface Rewording<E extends Entry = Entry> {
  mac: E;
  linux: E;
}

type Rewordings<K extends string> = Readonly<Record<Language, Partial<Record<K, Rewording>>>>;

// The shared texts speak of no platform; the table stays for the day one does.
export const linuxShared: Rewordings<keyof typeof sharedEn> = {
  en: {},
  ru: {},
};

export const linuxShell: Rewordings<keyof typeof shellEn> = {
  en: {
    "app.keyMissing": {
      mac: "The key that unlocks your notes was not found in the macOS Keychain, so they cannot be opened. Nothing has been deleted. If you removed the key on purpose, you can erase the local data and start over. Notes already synced to Inkwarden Cloud will download again after you sign in.",
      linux: "The key that unlocks your notes was not found in the system keyring, so they cannot be opened. Nothing has been deleted. If you removed the key on purpose, you can erase the local data and start over. Notes already synced to Inkwarden Cloud will download again after you sign in.",
    },
    "app.eraseConfirmBody": {
      mac: "The local database, attachments and keys on this Mac will be deleted. This cannot be undone.",
      linux: "The local database, attachments and keys on this computer will be deleted. This cannot be undone.",
    },
    "list.emptyAllText": {
      mac: "Press ⌘N to write the first one.",
      linux: "Press Ctrl+N to write the first one.",
    },
    "list.emptyHint": {
      mac: "Press ⌘N to create a note here.",
      linux: "Press Ctrl+N to create a note here.",
    },
    "ed.noteOpenText": {
      mac: "Pick one from the list, or press ⌘N to write a new one.",
      linux: "Pick one from the list, or press Ctrl+N to write a new one.",
    },
    "sync.local": {
      mac: "Stored on this Mac only",
      linux: "Stored on this computer only",
    },
    "acct.noAccount": {
      mac: "Without an account, notes are stored only on this Mac. Create an account to sync them with your other devices through Inkwarden Cloud.",
      linux: "Without an account, notes are stored only on this computer. Create an account to sync them with your other devices through Inkwarden Cloud.",
    },
    "acct.createSub": {
      mac: "Notes are encrypted on this Mac with a key the server never sees.",
      linux: "Notes are encrypted on this computer with a key the server never sees.",
    },
    "acct.enc": {
      mac: "Your notes and attachments are stored encrypted on this Mac. The key that unlocks them is kept in the macOS Keychain.",
      linux: "Your notes and attachments are stored encrypted on this computer. The key that unlocks them is kept in the system keyring.",
    },
    "acct.logoutHelp": {
      mac: "Notes and attachments will be removed from this Mac. Whatever is already synced stays in your account.",
      linux: "Notes and attachments will be removed from this computer. Whatever is already synced stays in your account.",
    },
    "acct.disconnectHelp": {
      mac: "Notes and attachments will be removed from this Mac. Whatever is already in Dropbox stays there and downloads again when you connect it.",
      linux: "Notes and attachments will be removed from this computer. Whatever is already in Dropbox stays there and downloads again when you connect it.",
    },
    "rk.footer": {
      mac: "Until you confirm it, Settings will show a reminder, and the key is kept in the macOS Keychain on this Mac. Once you confirm, it is removed from there.",
      linux: "Until you confirm it, Settings will show a reminder, and the key is kept in the system keyring on this computer. Once you confirm, it is removed from there.",
    },
    "welcome.text": {
      mac: "Write notes that are stored encrypted on this Mac. Without an account, they stay here.",
      linux: "Write notes that are stored encrypted on this computer. Without an account, they stay here.",
    },
    "welcome.textSignedIn": {
      mac: "Notes you write here are encrypted on this Mac before they are synced.",
      linux: "Notes you write here are encrypted on this computer before they are synced.",
    },
    "hist.local": {
      mac: "Saved on this Mac",
      linux: "Saved on this computer",
    },
    "hist.remoteFailed": {
      mac: "Versions from the server could not be loaded ({message}). The versions saved on this Mac are shown.",
      linux: "Versions from the server could not be loaded ({message}). The versions saved on this computer are shown.",
    },
    "lock.note": {
      mac: "The PIN locks the Inkwarden window. It does not encrypt your notes: the database is encrypted with a separate key that the app keeps in the macOS Keychain, so it can sync in the background. Anyone who can sign in to your account on this Mac can still reach that key.",
      linux: "The PIN locks the Inkwarden window. It does not encrypt your notes: the database is encrypted with a separate key that the app keeps in the system keyring, so it can sync in the background. Anyone who can sign in to your account on this computer can still reach that key.",
    },
    "lock.forgetWarn": {
      mac: "A forgotten PIN can’t be recovered or bypassed. The only way back in is to start over on this Mac (see “Forgot PIN?” on the lock screen), and notes that were never synced would be lost.",
      linux: "A forgotten PIN can’t be recovered or bypassed. The only way back in is to start over on this computer (see “Forgot PIN?” on the lock screen), and notes that were never synced would be lost.",
    },
    "lock.forgotBody": {
      mac: "A PIN can’t be reset or bypassed: that is what keeps others out of your notes. If you forgot it, the only way back in is to start over on this Mac. Notes synced to Inkwarden Cloud or Dropbox can be downloaded again afterwards; notes that were never synced will be lost.\n\nTo start over: quit Inkwarden, delete the folder {folder} and the entries whose names start with “com.inkwarden.desktop” in the macOS Keychain, then open Inkwarden and sign in again.",
      linux: "A PIN can’t be reset or bypassed: that is what keeps others out of your notes. If you forgot it, the only way back in is to start over on this computer. Notes synced to Inkwarden Cloud or Dropbox can be downloaded again afterwards; notes that were never synced will be lost.\n\nTo start over: quit Inkwarden, delete the folder {folder} and the entries whose names start with “Inkwarden:” in the system keyring, then open Inkwarden and sign in again.",
    },
  },
  ru: {
    "app.keyMissing": {
      mac: "Ключ, которым открываются ваши заметки, не найден в связке ключей macOS, поэтому открыть их нельзя. Ничего не удалено. Если вы удалили ключ намеренно, можно стереть локальные данные и начать заново. Заметки, уже синхронизированные с Inkwarden Cloud, снова загрузятся после входа в аккаунт.",
      linux: "Ключ, которым открываются ваши заметки, не найден в системной связке ключей, поэтому открыть их нельзя. Ничего не удалено. Если вы удалили ключ намеренно, можно стереть локальные данные и начать заново. Заметки, уже синхронизированные с Inkwarden Cloud, снова загрузятся после входа в аккаунт.",
    },
    "app.eraseConfirmBody": {
      mac: "Локальная база данных, вложения и ключи на этом Mac будут удалены. Это действие нельзя отменить.",
      linux: "Локальная база данных, вложения и ключи на этом компьютере будут удалены. Это действие нельзя отменить.",
    },
    "list.emptyAllText": {
      mac: "Нажмите ⌘N, чтобы написать первую.",
      linux: "Нажмите Ctrl+N, чтобы написать первую.",
    },
    "list.emptyHint": {
      mac: "Нажмите ⌘N, чтобы создать здесь заметку.",
      linux: "Нажмите Ctrl+N, чтобы создать здесь заметку.",
    },
    "ed.noteOpenText": {
      mac: "Выберите заметку в списке или нажмите ⌘N, чтобы написать новую.",
      linux: "Выберите заметку в списке или нажмите Ctrl+N, чтобы написать новую.",
    },
    "sync.local": {
      mac: "Хранится только на этом Mac",
      linux: "Хранится только на этом компьютере",
    },
    "acct.noAccount": {
      mac: "Без аккаунта заметки хранятся только на этом Mac. Создайте аккаунт, чтобы синхронизировать их с другими вашими устройствами через Inkwarden Cloud.",
      linux: "Без аккаунта заметки хранятся только на этом компьютере. Создайте аккаунт, чтобы синхронизировать их с другими вашими устройствами через Inkwarden Cloud.",
    },
    "acct.createSub": {
      mac: "Заметки шифруются на этом Mac ключом, которого сервер никогда не видит.",
      linux: "Заметки шифруются на этом компьютере ключом, которого сервер никогда не видит.",
    },
    "acct.enc": {
      mac: "Ваши заметки и вложения хранятся на этом Mac в зашифрованном виде. Ключ, которым они открываются, хранится в связке ключей macOS.",
      linux: "Ваши заметки и вложения хранятся на этом компьютере в зашифрованном виде. Ключ, которым они открываются, хранится в системной связке ключей.",
    },
    "acct.logoutHelp": {
      mac: "Заметки и вложения будут удалены с этого Mac. Всё, что уже синхронизировано, останется в вашем аккаунте.",
      linux: "Заметки и вложения будут удалены с этого компьютера. Всё, что уже синхронизировано, останется в вашем аккаунте.",
    },
    "acct.disconnectHelp": {
      mac: "Заметки и вложения будут удалены с этого Mac. Всё, что уже есть в Dropbox, останется там и снова загрузится, когда вы его подключите.",
      linux: "Заметки и вложения будут удалены с этого компьютера. Всё, что уже есть в Dropbox, останется там и снова загрузится, когда вы его подключите.",
    },
    "rk.footer": {
      mac: "Пока вы не подтвердите сохранение, в настройках будет напоминание, а ключ будет храниться в связке ключей macOS на этом Mac. После подтверждения он будет оттуда удалён.",
      linux: "Пока вы не подтвердите сохранение, в настройках будет напоминание, а ключ будет храниться в системной связке ключей на этом компьютере. После подтверждения он будет оттуда удалён.",
    },
    "welcome.text": {
      mac: "Пишите заметки, которые хранятся на этом Mac в зашифрованном виде. Без аккаунта они остаются здесь.",
      linux: "Пишите заметки, которые хранятся на этом компьютере в зашифрованном виде. Без аккаунта они остаются здесь.",
    },
    "welcome.textSignedIn": {
      mac: "Заметки, которые вы пишете здесь, шифруются на этом Mac перед синхронизацией.",
      linux: "Заметки, которые вы пишете здесь, шифруются на этом компьютере перед синхронизацией.",
    },
    "hist.local": {
      mac: "Сохранено на этом Mac",
      linux: "Сохранено на этом компьютере",
    },
    "hist.remoteFailed": {
      mac: "Не удалось загрузить версии с сервера ({message}). Показаны версии, сохранённые на этом Mac.",
      linux: "Не удалось загрузить версии с сервера ({message}). Показаны версии, сохранённые на этом компьютере.",
    },
    "lock.note": {
      mac: "PIN-код блокирует окно Inkwarden. Он не шифрует заметки: база данных зашифрована отдельным ключом, который приложение хранит в связке ключей macOS, чтобы синхронизироваться в фоне. Любой, кто может войти в вашу учётную запись на этом Mac, всё равно может получить этот ключ.",
      linux: "PIN-код блокирует окно Inkwarden. Он не шифрует заметки: база данных зашифрована отдельным ключом, который приложение хранит в системной связке ключей, чтобы синхронизироваться в фоне. Любой, кто может войти в вашу учётную запись на этом компьютере, всё равно может получить этот ключ.",
    },
    "lock.forgetWarn": {
      mac: "Забытый PIN-код нельзя восстановить или обойти. Вернуть доступ можно, только начав заново на этом Mac (см. «Забыли PIN-код?» на экране блокировки), и заметки, которые ни разу не синхронизировались, будут потеряны.",
      linux: "Забытый PIN-код нельзя восстановить или обойти. Вернуть доступ можно, только начав заново на этом компьютере (см. «Забыли PIN-код?» на экране блокировки), и заметки, которые ни разу не синхронизировались, будут потеряны.",
    },
    "lock.forgotBody": {
      mac: "PIN-код нельзя сбросить или обойти — именно это не пускает посторонних к вашим заметкам. Если вы его забыли, вернуть доступ можно, только начав заново на этом Mac. Заметки, синхронизированные с Inkwarden Cloud или Dropbox, потом можно будет загрузить снова; заметки, которые ни разу не синхронизировались, будут потеряны.\n\nЧтобы начать заново, завершите Inkwarden, удалите папку {folder} и записи, названия которых начинаются с «com.inkwarden.desktop», в связке ключей macOS, затем откройте Inkwarden и войдите снова.",
      linux: "PIN-код нельзя сбросить или обойти — именно это не пускает посторонних к вашим заметкам. Если вы его забыли, вернуть доступ можно, только начав заново на этом компьютере. Заметки, синхронизированные с Inkwarden Cloud или Dropbox, потом можно будет загрузить снова; заметки, которые ни разу не синхронизировались, будут потеряны.\n\nЧтобы начать заново, завершите Inkwarden, удалите папку {folder} и записи, названия которых начинаются с «Inkwarden:», в системной связке ключей, затем откройте Inkwarden и войдите снова.",
    },
  },
};

/**
 * Shortcut hints in the form the menu shows them, by menu command. Buttons
 * and tooltips show the same text, as "Search (Ctrl+F)".
 */
export const SHORTCUTS = {
  settings: "Ctrl+,",
  quit: "Ctrl+Q",
  "new-note": "Ctrl+N",
  "new-notebook": "Shift+Ctrl+N",
  attach: "Shift+Ctrl+A",
  sync: "Ctrl+R",
  "lock-now": "Ctrl+L",
  "close-window": "Ctrl+W",
  undo: "Ctrl+Z",
  redo: "Shift+Ctrl+Z",
  find: "Ctrl+F",
  "toggle-preview": "Shift+Ctrl+P",
} as const;

export type ShortcutCommand = keyof typeof SHORTCUTS;

/** A label followed by its shortcut, as tooltips show it: "New note (Ctrl+N)". */
export function withShortcut(label: string, command: ShortcutCommand): string {
  return `${label} (${SHORTCUTS[command]})`;
}

/**
 * Where this device keeps its notes, as the text for starting over names it
 * ({folder} of lock.forgotBody). The host puts it under $XDG_DATA_HOME when
 * that is set; this is the usual place.
 */
export const DATA_FOLDER = "~/.local/share/com.inkwarden.desktop";

export function withWording<T extends Readonly<Record<string, Entry>>>(
  table: T,
  changes: Partial<Record<keyof T, Rewording>>,
): T {
  const result: Record<string, Entry> = { ...table };
  for (const [key, change] of Object.entries(changes) as [string, Rewording][]) result[key] = change.linux;
  return result as T;
}
