// The WYRlog API key as the box checks it before anything is saved.

/** The four characters every WYRlog key starts with. */
export const WYRLOG_KEY_PREFIX = "wyr_";
export const WYRLOG_DEFAULT_SERVER = "https://wyrlog.com";

/** Empty (keep the saved key), or the prefix followed by at least 20 ASCII letters or digits. */
export function wyrlogKeyValid(typed: string): boolean {
  const key = typed.trim();
  return key === "" || (key.startsWith(WYRLOG_KEY_PREFIX) && /^[A-Za-z0-9]{20,}$/.test(key.slice(WYRLOG_KEY_PREFIX.length)));
}
