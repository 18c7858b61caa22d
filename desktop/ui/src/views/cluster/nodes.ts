// The cluster nodes: the one offered first, and the public ones that no longer serve.

/** The first entry of the cluster view's node list is this node. */
export const DEFAULT_CLUSTER_NODE = "dxc.ve7cc.net:23";

// Public cluster nodes that no longer serve, dropped from the operator's lists; lower case.
const RETIRED_CLUSTER_NODES: ReadonlySet<string> = new Set([
  "dxc.wa9pie.net:8000",
  "dxc.k1ttt.net:7373",
  "k1ttt.net:7373",
  "dx.k3lr.com:23",
  "dxc.w1nr.net:7300",
  "w6cua.no-ip.org:7300",
  "n7od.pentux.net:7300",
  "dxc.kb8pmy.net:7300",
  "dxc.ai9t.com:7300",
  "k8smc.ddns.net:7300",
  "dxc.w0mw.net:7300",
  "cluster.w4ax.net:7300",
  "dxc.n4jq.net:7373",
  "dx.w9pa.net:7300",
  "dxc.ve3zin.ca:7300",
  "dxc.va3rr.ca:8000",
  "gb7dxm.dyndns.org:7300",
  "gb7uk.dyndns.org:7300",
  "dxc.oz5bbs.dk:7300",
  "dxc.oh2aq.kolumbus.fi:7300",
  "dxc.sm7gvf.se:7300",
  "dxc.pi4cc.nl:7300",
  "db0sue.dyndns.org:8000",
  "dxc.iz3mez.it:7300",
  "ea4rch.dyndns.org:7300",
  "dxc.f5len.fr:7300",
  "dxc.lu4dx.ar:7300",
  "dxc.ja1ygx.jp:7300",
  "dxc.vk2mp.net:7300",
]);

/** The list without the retired nodes (and anything that is not a text). */
export function withoutRetiredNodes(hosts: unknown[]): string[] {
  return hosts.filter(
    (h): h is string => typeof h === "string" && !RETIRED_CLUSTER_NODES.has(h.toLowerCase()),
  );
}

