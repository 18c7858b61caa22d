// The maker's pages and support address that the account panel and the support desk show. They
// are the build's (app_info's maker_site and support_address); a build that names none, and the
// demo, show the maker's usual ones. The program opens a link only when the build names the
// maker's site and mail domain; otherwise the link does nothing.
import type { AppInfo } from "../../app/shellCommands";
import { useApp } from "../../frame/pageContext";

const USUAL_SITE = "https://quorvane.com";
const USUAL_SUPPORT_ADDRESS = "support@quorvane.com";

export interface MakerPages {
  terms: string;
  privacy: string;
  supportPage: string;
  supportAddress: string;
}

export function makerPages(info: Pick<AppInfo, "maker_site" | "support_address"> | null): MakerPages {
  const site = (info?.maker_site || USUAL_SITE).replace(/\/+$/, "");
  return {
    terms: `${site}/terms/`,
    privacy: `${site}/privacy/`,
    supportPage: `${site}/support/`,
    supportAddress: info?.support_address || USUAL_SUPPORT_ADDRESS,
  };
}

export function useMakerPages(): MakerPages {
  const site = useApp((s) => s.info?.maker_site ?? "");
  const address = useApp((s) => s.info?.support_address ?? "");
  return makerPages({ maker_site: site, support_address: address });
}
