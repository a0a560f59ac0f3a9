# The README's commands on a fresh Debian 12 root (.ci/fresh-debian.sh):
# needs root, or sudo; the root's base is kept in /var/cache/qvn_edit-ci.
.PHONY: test-fresh-debian

test-fresh-debian: ## the README's commands on a fresh Debian 12 root (root or sudo)
	tools/packages.sh test-fresh-debian
	JOBS=$(JOBS) bash .ci/fresh-debian.sh
