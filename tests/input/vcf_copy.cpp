// Test helper: copies a VCF into another form through htslib, so that the
// tests make their bgzipped VCF and BCF files from plain text ones:
//   vcf_copy IN OUT MODE      (MODE: "wz" bgzipped VCF, "wb" BCF)
#include <htslib/hts.h>
#include <htslib/vcf.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: vcf_copy IN OUT MODE\n");
        return 2;
    }
    htsFile* in = hts_open(argv[1], "r");
    htsFile* out = hts_open(argv[2], argv[3]);
    if (in == nullptr || out == nullptr) return 1;
    bcf_hdr_t* h = bcf_hdr_read(in);
    if (h == nullptr || bcf_hdr_write(out, h) != 0) return 1;
    bcf1_t* r = bcf_init();
    int e;
    while ((e = bcf_read(in, h, r)) == 0)
        if (bcf_write(out, h, r) != 0) return 1;
    bcf_destroy(r);
    bcf_hdr_destroy(h);
    const int end = hts_close(in) | hts_close(out);
    return e == -1 && end == 0 ? 0 : 1;
}
