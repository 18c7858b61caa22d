// What happens to each key of the settings document: where it is kept, and who may see it.

export interface KeyRule {
  /** Where the back end keeps it: the settings file, or the system's credential store. */
  saved: "file" | "credentials";
  /** Carried to pop-out windows by the store mirror. */
  popout: boolean;
  /** Sent to remote-screen browsers; secrets are blanked there. */
  remoteScreen: boolean;
  /** Set by choosing a decoder preset. */
  preset: boolean;
}

// Pop-outs show the same operator's data as the main window, so every key reaches them; only the
// remote screen, a browser elsewhere on the network, goes without the secrets.
export const KEPT: KeyRule = { saved: "file", popout: true, remoteScreen: true, preset: false };
export const PRESET: KeyRule = { ...KEPT, preset: true };
/** A service user name: in the credential store and out of backups, but not secret. */
export const ACCOUNT: KeyRule = { ...KEPT, saved: "credentials" };
export const SECRET: KeyRule = { ...ACCOUNT, remoteScreen: false };

/** A member's rule, with exceptions for some of a group's fields. */
export type KeyEntry<T> = KeyRule & { fields?: T extends object ? { readonly [F in keyof T]?: KeyRule } : never };
