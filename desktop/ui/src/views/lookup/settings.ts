// The online services' member of the settings document: accounts, keys and the cluster nodes.

import type { SettingsSections } from "../../app/feature";
import { ACCOUNT, KEPT, SECRET } from "../../app/settingsKeys";
import { DEFAULT_CLUSTER_NODE, withoutRetiredNodes } from "../cluster/nodes";

export interface ServicesSettings {
  qrz_user: string;
  qrz_pass: string;
  qrz_lookup: boolean;
  wyrlog_lookup: boolean;
  lookup_first: string;
  qrz_key: string;
  qrz_upload: boolean;
  qslmaster_key: string;
  qslmaster_upload: boolean;
  lotw_user: string;
  lotw_pass: string;
  eqsl_user: string;
  eqsl_pass: string;
  confirm_auto: boolean;
  /** Node addresses "host:port". */
  cluster_hosts: string[];
  cluster_auto_hosts: string[];
  cluster_auto: boolean;
  psk_on: boolean;
}

export interface ServicesMembers {
  services: ServicesSettings;
}

export const SERVICES_SETTINGS: SettingsSections<ServicesMembers> = {
  services: {
    defaults: {
      qrz_user: "",
      qrz_pass: "",
      qrz_lookup: true,
      wyrlog_lookup: true,
      lookup_first: "wyrlog",
      qrz_key: "",
      qrz_upload: false,
      qslmaster_key: "",
      qslmaster_upload: false,
      lotw_user: "",
      lotw_pass: "",
      eqsl_user: "",
      eqsl_pass: "",
      confirm_auto: false,
      cluster_hosts: [DEFAULT_CLUSTER_NODE],
      cluster_auto_hosts: [],
      cluster_auto: false,
      psk_on: true,
    },
    keys: {
      ...KEPT,
      fields: {
        qrz_user: ACCOUNT,
        qrz_pass: SECRET,
        qrz_key: SECRET,
        qslmaster_key: SECRET,
        lotw_user: ACCOUNT,
        lotw_pass: SECRET,
        eqsl_user: ACCOUNT,
        eqsl_pass: SECRET,
      },
    },
    repair(services) {
      services.cluster_hosts = withoutRetiredNodes(services.cluster_hosts);
      services.cluster_auto_hosts = withoutRetiredNodes(services.cluster_auto_hosts);
    },
  },
};
