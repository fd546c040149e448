# One of each instruction in mips32r2_mnemonics.txt, assembled for release 2 with a 64-bit FPU:
# the ISA checks must find every one of them.
	.text
	ext	$2, $4, 3, 5
	ins	$2, $4, 3, 5
	seb	$2, $4
	seh	$2, $4
	wsbh	$2, $4
	rotr	$2, $4, 5
	rotrv	$2, $4, $5
	di	$2
	ei	$2
	ehb
	jr.hb	$31
	jalr.hb	$25
	rdhwr	$3, $29
	synci	0($4)
	rdpgpr	$2, $4
	wrpgpr	$2, $4
	pause
	mfhc1	$2, $f2
	mthc1	$2, $f2
	mfhc2	$2, $4
	mthc2	$2, $4
	madd.s	$f0, $f2, $f4, $f6
	madd.d	$f0, $f2, $f4, $f6
	msub.s	$f0, $f2, $f4, $f6
	msub.d	$f0, $f2, $f4, $f6
	nmadd.s	$f0, $f2, $f4, $f6
	nmadd.d	$f0, $f2, $f4, $f6
	nmsub.s	$f0, $f2, $f4, $f6
	nmsub.d	$f0, $f2, $f4, $f6
	lwxc1	$f0, $4($5)
	swxc1	$f0, $4($5)
	ldxc1	$f0, $4($5)
	sdxc1	$f0, $4($5)
	luxc1	$f0, $4($5)
	suxc1	$f0, $4($5)
	prefx	0, $4($5)
	recip.s	$f0, $f2
	recip.d	$f0, $f2
	rsqrt.s	$f0, $f2
	rsqrt.d	$f0, $f2
	cvt.l.s	$f0, $f2
	cvt.l.d	$f0, $f2
	cvt.s.l	$f0, $f2
	cvt.d.l	$f0, $f2
	round.l.s	$f0, $f2
	round.l.d	$f0, $f2
	trunc.l.s	$f0, $f2
	trunc.l.d	$f0, $f2
	ceil.l.s	$f0, $f2
	ceil.l.d	$f0, $f2
	floor.l.s	$f0, $f2
	floor.l.d	$f0, $f2
	cvt.s.pl	$f0, $f2
	cvt.s.pu	$f0, $f2
	cvt.ps.s	$f0, $f2, $f4
	madd.ps	$f0, $f2, $f4, $f6
	add.ps	$f0, $f2, $f4
	c.lt.ps	$f2, $f4
	pll.ps	$f0, $f2, $f4
