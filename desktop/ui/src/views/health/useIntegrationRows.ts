// The integration-health rows that the health view and the strip's "Services" pill share: the
// online services, with the cluster nodes between eQSL and PSK Reporter.
import { useApp } from "../../frame/pageContext";
import { clusterHealthLines } from "../cluster/health";
import { serviceRowsAfterCluster, serviceRowsBeforeCluster, type HealthRow } from "../lookup/serviceStatus";

export function useServiceRows(now: number): HealthRow[] {
  const status = useApp((s) => s.clusterStatus);
  const autoConnect = useApp((s) => s.settings.services.cluster_auto);
  const services = useApp((s) => s.settings.services);
  const statuses = useApp((s) => s.svcStatus);
  const confirmSync = useApp((s) => s.confirmSync);
  const psk = useApp((s) => s.psk);
  const solar = useApp((s) => s.solar);
  const inputs = { services, statuses, confirmSync, psk, solar, now };
  return [...serviceRowsBeforeCluster(inputs), ...clusterHealthLines(status, autoConnect), ...serviceRowsAfterCluster(inputs)];
}
