// The maker's pages the account panel links to. The program opens them only when the build names
// the maker's site (WYR_MAKER_WEB_URL); otherwise the link does nothing.
const MAKER_SITE = "https://quorvane.com";

export const TERMS_PAGE = `${MAKER_SITE}/terms/`;
export const PRIVACY_PAGE = `${MAKER_SITE}/privacy/`;
export const SUPPORT_PAGE = `${MAKER_SITE}/support/`;
export const SUPPORT_ADDRESS = "support@quorvane.com";
