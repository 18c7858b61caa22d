// The features, in the rail's order; each lives in its own folder. A new feature is a folder and
// one line here. Only the page's join of its parts (src/app/parts.ts) reads this list.
import { ALERTS } from "./alerts/feature";
import { AWARDS } from "./awards/feature";
import { CLOCK } from "./clock/feature";
import { CLUSTER } from "./cluster/feature";
import { CONTEST } from "./contest/feature";
import { FREQS } from "./freqs/feature";
import { HEALTH } from "./health/feature";
import { LINK } from "./link/feature";
import { LOG } from "./log/feature";
import { LOOKUP } from "./lookup/feature";
import { MAP } from "./map/feature";
import { OPERATE } from "./operate/feature";
import { PHONE } from "./phone/feature";
import { PROPAGATION } from "./propagation/feature";
import { REMOTE } from "./remote/feature";
import { ROSTER } from "./roster/feature";
import { STATS } from "./stats/feature";
import { SUPPORT } from "./support/feature";
import { TRANSMIT } from "./transmit/feature";

export const FEATURES = [
  OPERATE,
  TRANSMIT,
  ROSTER,
  LOOKUP,
  HEALTH,
  MAP,
  CLUSTER,
  PROPAGATION,
  REMOTE,
  PHONE,
  LINK,
  FREQS,
  LOG,
  CONTEST,
  AWARDS,
  STATS,
  SUPPORT,
  CLOCK,
  ALERTS,
] as const;
