"""The reference run with every likelihood carried as a logarithm.

Over hundreds of loci the likelihoods are far below the smallest double,
where the plain reference (like plain doubles) loses them. Run it in a
directory holding param.txt and input.txt, as the program itself:

    python3 tests/reference/log_space.py

Its results (to the 4 digits written) are what the program gives there;
the expected files of tests/cases/likelihood_many_loci were checked with it.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import parentage_ref as R  # noqa: E402

class L:
    """A non-negative number as its logarithm (-inf for 0)."""
    __slots__ = ("l",)
    def __init__(self, l): self.l = l
    @staticmethod
    def of(x): return L(math.log(x)) if x > 0 else L(-math.inf)
    def _c(o): return o if isinstance(o, L) else L.of(o)
    def __add__(a, b):
        b = L._c(b)
        if a.l == -math.inf: return b
        if b.l == -math.inf: return a
        m = max(a.l, b.l)
        return L(m + math.log(math.exp(a.l - m) + math.exp(b.l - m)))
    __radd__ = __add__
    def __mul__(a, x):
        if isinstance(x, L): return L(a.l + x.l)
        return L(-math.inf) if x == 0 or a.l == -math.inf else L(a.l + math.log(x))
    __rmul__ = __mul__
    def __truediv__(a, b):
        b = L._c(b)
        if a.l == -math.inf: return 0.0
        return math.exp(a.l - b.l)
    def __eq__(a, o): return a.l == L._c(o).l
    def __ne__(a, o): return not a.__eq__(o)

def likelihood(child, father, mother):
    tot = 0.0
    for loc in range(len(child[0])):
        o1, o2 = child[0][loc], child[1][loc]
        pm1, pm2 = mother[0][loc], mother[1][loc]
        pp1, pp2 = father[0][loc], father[1][loc]
        nv = len(o1)
        M = [(pm1[j] + pm2[j]) / 2 for j in range(nv)]
        P = [(pp1[j] + pp2[j]) / 2 for j in range(nv)]
        probi = 0.0
        for j in range(nv):
            for k in range(nv):
                probi += (o1[j] * o2[k] + o1[k] * o2[j]) * M[j] * P[k]
            probi -= o1[j] * o2[j] * M[j] * P[j]
        if probi <= 0: return L(-math.inf)
        tot += math.log(probi)
    return L(tot)
R.likelihood = likelihood
sys.exit(R.main())
